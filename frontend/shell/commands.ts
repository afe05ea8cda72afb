// Typed calls of the back end's commands, read from the generated copy of its command
// table: the names and argument keys the page sends are exactly the table's. Arguments are
// checked against the table before they are sent, so a misspelt key fails here instead of
// being ignored by the back end.
import { CommandError, callCommand } from "./bridge/bridge";
import { COMMAND_TABLE, type CommandName } from "./commandTable.generated";
import type { CommandRecords, CommandResults } from "./wireTypes.generated";

export type { CommandName } from "./commandTable.generated";

type Spec<N extends CommandName> = (typeof COMMAND_TABLE)[N];
type ArgOf<N extends CommandName> = Spec<N>["args"][number];

type NumberType = "u32" | "i32" | "f64" | "f32";
/** A record argument (SyncOptions, EmbedOptions, ...), typed from the back end's shape of it. */
type RecordValue<T extends string> = T extends keyof CommandRecords ? CommandRecords[T] : object;
type ScalarValue<T extends string> = T extends "string"
  ? string
  : T extends "bool"
    ? boolean
    : T extends NumberType
      ? number
      : T extends "PreviewMode"
        ? string
        : RecordValue<T>;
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

/** What a command answers, typed from the back end's shapes (wireTypes.generated.ts). */
export type CommandResult<N extends CommandName> = CommandResults[N];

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
