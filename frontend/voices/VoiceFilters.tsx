// The search box and the cast filter that narrow a list of library voices.
import { Select, TextInput } from "../shell/kit";
import type { LibraryCast } from "./voiceLibraryClient";

export function VoiceSearch({ value, onChange }: { value: string; onChange: (text: string) => void }) {
  return (
    <TextInput
      inputSize="sm"
      icon="search"
      aria-label="Search voices and casts"
      placeholder="Search voices and casts"
      value={value}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

/** "All voices" (the empty value) and one option per cast. */
export function CastFilter({ casts, value, onChange }: { casts: readonly LibraryCast[]; value: string; onChange: (castId: string) => void }) {
  return (
    <div className="w-44 shrink-0">
      <Select
        selectSize="sm"
        aria-label="Cast"
        value={value}
        options={[{ value: "", label: "All voices" }, ...casts.map((cast) => ({ value: cast.id, label: cast.name }))]}
        onChange={(event) => onChange(event.target.value)}
      />
    </div>
  );
}
