// The Transcribe step's model choice: the models this computer has, the engines it could
// install, and a way back to an installed model when the chosen one is missing.
import { useDependencies } from "../../../dependencies/useDependencies";
import type { DependencyMap } from "../../../dependencies/store";
import { Button, Select } from "../../../shell/kit";
import { modelChoices, NO_MODELS_INSTALLED } from "./modelChoices";

export interface ModelPickerProps {
  id?: string;
  value: string;
  onChange: (model: string) => void;
  installed: readonly string[];
  dependencies: DependencyMap;
}

export function ModelPicker({ id, value, onChange, installed, dependencies }: ModelPickerProps) {
  const { options, instead } = modelChoices(value, installed, dependencies);
  return (
    <div className="flex flex-col gap-2">
      {options.length === 0 ? (
        <Select id={id} options={[]} placeholder={NO_MODELS_INSTALLED} value="" disabled />
      ) : (
        <Select id={id} options={options} value={value} onChange={(event) => onChange(event.target.value)} />
      )}
      {instead !== null && (
        <div>
          <Button size="xs" onClick={() => onChange(instead.id)}>
            {`Use ${instead.label} instead`}
          </Button>
        </div>
      )}
    </div>
  );
}

/** The picker over the page's dependency store; lists the installed models once when not yet known. */
export function InstalledModelPicker(props: Omit<ModelPickerProps, "installed" | "dependencies">) {
  const deps = useDependencies({ checkModels: true });
  return <ModelPicker {...props} installed={deps.installedModels} dependencies={deps.dependencies} />;
}
