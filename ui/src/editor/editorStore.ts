// One editor session's store: the reducer's state, readable by components through `useEditor`
// and, at any moment, by event handlers and drags through `get` (so none keeps a copy of it).
import { createContext, useContext } from "react";
import { createStore, useStore, type StoreApi } from "zustand";
import { editorReducer, initialEditorState, type EditorAction, type EditorState } from "./editorState";

export interface EditorStore {
  get(): EditorState;
  dispatch(action: EditorAction): void;
  api: StoreApi<EditorState>;
}

export function createEditorStore(): EditorStore {
  const api = createStore<EditorState>(() => initialEditorState());
  return {
    api,
    get: api.getState,
    dispatch: (action) => api.setState((s) => editorReducer(s, action), true),
  };
}

export const EditorStoreContext = createContext<EditorStore | null>(null);

export function useEditorStore(): EditorStore {
  const store = useContext(EditorStoreContext);
  if (!store) throw new Error("useEditorStore needs an EditorStoreContext provider");
  return store;
}

/** Subscribes the component to one slice of the editor's state. */
export function useEditor<T>(select: (s: EditorState) => T): T {
  return useStore(useEditorStore().api, select);
}
