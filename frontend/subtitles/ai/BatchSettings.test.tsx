import { describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { BatchSettings } from "./BatchSettings";

describe("BatchSettings", () => {
  test("offers the choices and hands back whole numbers", () => {
    const onChange = vi.fn();
    render(<BatchSettings value={{ batchSize: 10, parallelBatches: 3 }} onChange={onChange} />);
    const size = screen.getByLabelText("Batch size") as HTMLSelectElement;
    const parallel = screen.getByLabelText("Parallel batches") as HTMLSelectElement;
    expect([...size.options].map((o) => o.textContent)).toEqual(["5 — safest", "10 — default", "15 — faster", "20 — fastest"]);
    expect([...parallel.options].map((o) => o.textContent)).toEqual(["1 — safe", "3 — default", "5 — fast"]);
    expect(size.value).toBe("10");
    expect(parallel.value).toBe("3");
    fireEvent.change(size, { target: { value: "20" } });
    expect(onChange).toHaveBeenLastCalledWith({ batchSize: 20, parallelBatches: 3 });
    fireEvent.change(parallel, { target: { value: "5" } });
    expect(onChange).toHaveBeenLastCalledWith({ batchSize: 10, parallelBatches: 5 });
  });

  test("can be disabled while a run goes on", () => {
    render(<BatchSettings value={{ batchSize: 5, parallelBatches: 1 }} onChange={() => undefined} disabled />);
    expect((screen.getByLabelText("Batch size") as HTMLSelectElement).disabled).toBe(true);
    expect((screen.getByLabelText("Parallel batches") as HTMLSelectElement).disabled).toBe(true);
  });
});
