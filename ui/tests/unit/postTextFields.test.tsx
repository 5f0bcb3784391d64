import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { PostTextFields } from "../../src/components/PostTextFields";

function Host({ onTitleEnter }: { onTitleEnter?(): void }) {
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  return (
    <PostTextFields
      title={title}
      description={description}
      onTitleChange={setTitle}
      onDescriptionChange={setDescription}
      onTitleEnter={onTitleEnter}
    />
  );
}

describe("PostTextFields", () => {
  it("turns a line break pasted into the description into a space", () => {
    render(<Host />);
    const description = screen.getByPlaceholderText("Optional description") as HTMLTextAreaElement;
    fireEvent.change(description, { target: { value: "one\r\ntwo\nthree" } });
    expect(description.value).toBe("one two three");
    expect(screen.getByText("13/200")).toBeInTheDocument();
  });

  it("adds no line on Enter and hands Enter in the title to the dialog only when it asks for it", () => {
    const onTitleEnter = vi.fn();
    const { unmount } = render(<Host onTitleEnter={onTitleEnter} />);
    for (const placeholder of ["Optional title", "Optional description"]) {
      // false: the key's own action (a new line) was prevented.
      expect(fireEvent.keyDown(screen.getByPlaceholderText(placeholder), { key: "Enter" })).toBe(false);
    }
    expect(onTitleEnter).toHaveBeenCalledTimes(1);
    unmount();
    render(<Host />);
    expect(fireEvent.keyDown(screen.getByPlaceholderText("Optional title"), { key: "Enter" })).toBe(false);
  });
});
