// Wires this screen into the page; filled in by its own modules.
export {};
