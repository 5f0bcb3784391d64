// A stand-in for the object the native shell injects as window.__zorvoNative. It answers
// commands from a script, records every call, and emits events on demand. The function is
// self-contained so the browser flows can inject its source text before any page script runs.
export function createFakeNative(config) {
  const cfg = config || {};
  const answers = Object.assign({}, cfg.answers || {});
  const listeners = new Map();
  const pending = [];
  const fake = {
    label: cfg.label || "main",
    __calls: [],
    __windowCalls: [],
    __opened: [],
    __dragged: [],
    __copied: [],
    __copiedPaths: [],
    __answers: answers,
    invoke(name, args) {
      const a = args === undefined ? {} : JSON.parse(JSON.stringify(args));
      fake.__calls.push({ name, args: a });
      let answer = answers[name];
      if (typeof answer === "function") answer = answer(a);
      if (Array.isArray(answer)) answer = answer.length > 1 ? answer.shift() : answer[0];
      if (answer === undefined) return Promise.reject("Command " + name + " not found");
      if (answer && answer.defer) {
        return new Promise((resolve, reject) => pending.push({ name, resolve, reject }));
      }
      if (answer && "error" in answer) return Promise.reject(answer.error);
      return Promise.resolve(answer ? answer.result : null);
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    assetUrl(path) {
      return (cfg.assetBase || "asset://localhost/") + encodeURIComponent(path);
    },
    mediaUrl(path) {
      return (cfg.assetBase || "asset://localhost/") + encodeURIComponent(path);
    },
    window: {
      minimize: () => (fake.__windowCalls.push("minimize"), Promise.resolve()),
      hide: () => (fake.__windowCalls.push("hide"), Promise.resolve()),
      startDragging: () => (fake.__windowCalls.push("startDragging"), Promise.resolve()),
      toggleMaximize: () => (fake.__windowCalls.push("toggleMaximize"), Promise.resolve()),
    },
    openUrl(url) {
      if (!/^(https?:|mailto:|tel:)/i.test(url)) return Promise.reject("Not allowed to open url " + url);
      fake.__opened.push(url);
      return Promise.resolve();
    },
    startDragOut(paths) {
      fake.__dragged.push(paths);
      return Promise.resolve();
    },
    // Copies every picture but those the config names as unreadable, as the native side does.
    copyPicture(path) {
      if ((cfg.unreadable || []).includes(path)) return Promise.reject("No such file: " + path);
      fake.__copied.push(path);
      return Promise.resolve();
    },
    copyPath(path) {
      fake.__copiedPaths.push(path);
      return Promise.resolve();
    },
    // Delivers an event as the native side does, by evaluating __emit in the page.
    __emit(event, payload) {
      const set = listeners.get(event);
      if (set) for (const h of Array.from(set)) h(payload);
    },
    __listenerCount(event) {
      return listeners.has(event) ? listeners.get(event).size : 0;
    },
    __answer(name, answer) {
      answers[name] = answer;
    },
    // Settles the oldest deferred call of that command.
    __settle(name, answer) {
      const at = pending.findIndex((p) => p.name === name);
      if (at < 0) return false;
      const [p] = pending.splice(at, 1);
      if (answer && "error" in answer) p.reject(answer.error);
      else p.resolve(answer ? answer.result : null);
      return true;
    },
    __callsOf(name) {
      return fake.__calls.filter((c) => c.name === name).map((c) => c.args);
    },
  };
  return fake;
}
