// The frame every screen sits in.
export { AppFrame, PageHeader, PageBody, StatusFooter, type PageHeaderProps, type StatusFooterProps } from "./AppFrame";
export { Sidebar } from "./Sidebar";
export * from "./navigation";
