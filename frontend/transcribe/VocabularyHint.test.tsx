import { describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { VocabularyHint } from "./VocabularyHint";

const EMOJI = "\u{1F389}";

function showField(value: string, onChange = vi.fn()) {
  render(
    <MemoryRouter>
      <VocabularyHint value={value} onChange={onChange} />
    </MemoryRouter>,
  );
  return onChange;
}

describe("VocabularyHint", () => {
  test("the counter counts characters: 900 emoji are 900, and the field takes them", () => {
    const onChange = showField(EMOJI.repeat(899));
    expect(screen.getByTestId("vocabulary-counter").textContent).toBe("899/900");
    fireEvent.change(screen.getByLabelText("Vocabulary"), { target: { value: EMOJI.repeat(900) } });
    expect(onChange).toHaveBeenCalledWith(EMOJI.repeat(900));
  });

  test("a paste past the limit is cut to 900 characters", () => {
    const onChange = showField("");
    fireEvent.change(screen.getByLabelText("Vocabulary"), { target: { value: "Ж".repeat(950) } });
    expect(onChange).toHaveBeenCalledWith("Ж".repeat(900));
  });
});
