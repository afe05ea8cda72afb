// A text "Remove" button that asks for a second click: "Confirm?" for 3 seconds.
import { Button, type ButtonSize } from "../shell/kit";
import { useTwoClickConfirm } from "./useTwoClickConfirm";

export function ConfirmRemoveButton({ onRemove, size = "xs" }: { onRemove: () => void; size?: ButtonSize }) {
  const confirm = useTwoClickConfirm(onRemove);
  return confirm.armed ? (
    <Button size={size} variant="danger" title="Click again to remove" onClick={confirm.click}>
      Confirm?
    </Button>
  ) : (
    <Button size={size} variant="ghost" tone="danger" onClick={confirm.click}>
      Remove
    </Button>
  );
}
