// What the media screens do with a file they wrote: show it in the file manager, with a
// message box when that fails.
import { failureText } from "../shell/bridge/bridge";
import { showMessage } from "../shell/kit";
import { revealInFileManager } from "./mediaCommands";

export async function showInFolder(path: string): Promise<void> {
  try {
    await revealInFileManager(path);
  } catch (error) {
    await showMessage("Could not open the folder", failureText(error), "error");
  }
}
