// Saving straight to a file the user picks, where the browser can write files.

/** The browser can write to a file the user chooses. */
export const canDisk = () => typeof window !== 'undefined' && typeof window.showSaveFilePicker === 'function';

/**
 * Asks for the target file and opens it for writing: { writer }, { cancelled: true } when the
 * user closed the picker, or { writer: null } when it failed otherwise (fetch to memory then).
 * Called before any await of the fetch, while the user's tap still counts.
 */
export async function pickFile(name) {
  try {
    const handle = await window.showSaveFilePicker({ suggestedName: name || 'file' });
    return { writer: await handle.createWritable() };
  } catch (e) {
    if (e && e.name === 'AbortError') return { cancelled: true };
    return { writer: null };
  }
}
