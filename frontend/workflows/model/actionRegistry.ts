// The registry of the actions a workflow step can be an instance of.
import type { ActionDefinition } from "./actionTypes";

export class ActionRegistry {
  private readonly actions = new Map<string, ActionDefinition>();

  /** Adds an action; a taken id, a missing or double run function, or a source with inputs throws. */
  register(action: ActionDefinition): this {
    if (this.actions.has(action.id)) throw new Error(`Action '${action.id}' is registered twice.`);
    if ((action.expand === undefined) === (action.execute === undefined)) {
      throw new Error(`Action '${action.id}' must define exactly one of expand (a source) and execute.`);
    }
    if (action.expand !== undefined && action.inputs.length > 0) {
      throw new Error(`Source action '${action.id}' cannot have inputs.`);
    }
    this.actions.set(action.id, action);
    return this;
  }

  get(id: string): ActionDefinition | undefined {
    return this.actions.get(id);
  }

  /** Every action in registration order. */
  list(): ActionDefinition[] {
    return [...this.actions.values()];
  }

  /** Whether the action of the id turns settings into input files. */
  isSource(id: string): boolean {
    return this.actions.get(id)?.expand !== undefined;
  }
}
