// The Colour step's colour: a swatch, a custom colour, or none (stored as "", which removes
// the colours the subtitles have).
import { ColourPicker } from "../../../shell/kit";

export interface ColourEditorProps {
  value: string;
  onChange: (colour: string) => void;
}

export function ColourEditor({ value, onChange }: ColourEditorProps) {
  return <ColourPicker clearable value={value.trim() === "" ? null : value} onChange={(colour) => onChange(colour ?? "")} />;
}
