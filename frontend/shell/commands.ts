// Typed calls of the back end's commands, read from the generated copy of its command
// table: the names and argument keys the page sends are exactly the table's. Arguments are
// checked against the table before they are sent, so a misspelt key fails here instead of
// being ignored by the back end.
import { CommandError, callCommand } from "./bridge/bridge";
import { COMMAND_TABLE, type CommandName } from "./commandTable.generated";

export type { CommandName } from "./commandTable.generated";

type Spec<N extends CommandName> = (typeof COMMAND_TABLE)[N];
type ArgOf<N extends CommandName> = Spec<N>["args"][number];

type NumberType = "u32" | "i32" | "f64" | "f32";
/** A record argument (SyncOptions, EmbedOptions, ...): a JSON object its owner's reader checks. */
type RecordValue = object;
type ScalarValue<T extends string> = T extends "string"
  ? string
  : T extends "bool"
    ? boolean
    : T extends NumberType
      ? number
      : T extends "PreviewMode"
        ? string
        : RecordValue;
type ArgValue<T extends string> = T extends `list<${infer E}>` ? readonly ScalarValue<E>[] : ScalarValue<T>;

type RequiredArgs<N extends CommandName> = {
  [A in Extract<ArgOf<N>, { optional: false }> as A["key"]]: ArgValue<A["type"]>;
};
type OptionalArgs<N extends CommandName> = {
  [A in Extract<ArgOf<N>, { optional: true }> as A["key"]]?: ArgValue<A["type"]> | null;
};

/** The arguments of a command, by the table's keys; optional ones may be left out or null. */
export type CommandArgs<N extends CommandName> = RequiredArgs<N> & OptionalArgs<N>;

type ArgsParam<N extends CommandName> = keyof RequiredArgs<N> extends never ? [args?: CommandArgs<N>] : [args: CommandArgs<N>];

type TableResult<R extends string> = R extends "nothing"
  ? null
  : R extends "bool"
    ? boolean
    : R extends "string"
      ? string
      : R extends "string?"
        ? string | null
        : R extends "list of string"
          ? string[]
          : unknown;

/**
 * Answer types of commands whose answer is a record. Each feature declares its own:
 *   declare module "../shell/commands" { interface CommandResults { scan_video_file: VideoFile } }
 */
// eslint-disable-next-line @typescript-eslint/no-empty-interface, @typescript-eslint/no-empty-object-type
export interface CommandResults {}

export type CommandResult<N extends CommandName> = N extends keyof CommandResults
  ? CommandResults[N]
  : TableResult<Spec<N>["result"]>;

export function isCommandName(name: string): name is CommandName {
  return Object.prototype.hasOwnProperty.call(COMMAND_TABLE, name);
}

/** The problem with a call, in the shell's words, or null when the table accepts it. */
export function checkCommandArgs(name: string, args: Record<string, unknown>): string | null {
  if (!isCommandName(name)) return `command ${name} not found`;
  const specs: readonly { key: string; optional: boolean }[] = COMMAND_TABLE[name].args;
  for (const key of Object.keys(args)) {
    if (!specs.some((spec) => spec.key === key)) return `invalid args \`${key}\` for command \`${name}\`: not an argument of this command`;
  }
  for (const spec of specs) {
    if (!spec.optional && (args[spec.key] === undefined || args[spec.key] === null)) {
      return `command ${name} missing required key ${spec.key}`;
    }
  }
  return null;
}

/** Calls a command by its table name; rejects with a `CommandError` carrying the sentence. */
export async function invoke<N extends CommandName>(name: N, ...[args]: ArgsParam<N>): Promise<CommandResult<N>> {
  const sent: Record<string, unknown> = { ...(args ?? {}) };
  const problem = checkCommandArgs(name, sent);
  if (problem) throw new CommandError(name, problem);
  return callCommand<CommandResult<N>>(name, sent);
}

type CommandFunctions = { [N in CommandName]: (...args: ArgsParam<N>) => Promise<CommandResult<N>> };

/** One function per command: `commands.cancel_transcribe({ video_path })`. */
export const commands: CommandFunctions = Object.fromEntries(
  (Object.keys(COMMAND_TABLE) as CommandName[]).map((name) => [
    name,
    (args?: Record<string, unknown>) => invoke(name, ...([args] as unknown as ArgsParam<typeof name>)),
  ]),
) as unknown as CommandFunctions;
