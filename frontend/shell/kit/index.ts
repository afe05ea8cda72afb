// The page kit: every screen is built from these controls and helpers.
export * from "./format";
export * from "./dialogs";
export * from "./tones";
export { Icon, Spinner } from "./Icon";
export * from "./Button";
export * from "./inputs";
export * from "./DropdownSelect";
export * from "./Popover";
export * from "./Modal";
export * from "./layout";
export * from "./feedback";
export * from "./choices";
export * from "./ExternalLink";
