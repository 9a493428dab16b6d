// The line that tells who else is recording this call. A notice lives 30 s after its last
// refresh, so one from somebody whose "stopped" never came still goes away.

const KEEP_MS = 30000;
const REDRAW_MS = 5000;

/** member id → { name, t } */
const notes = new Map();
let timer = null;

/** "Ann is recording this call", "Ann, Bo are recording this call"; '' for nobody. */
export function recNoteText(names) {
  if (!names.length) return '';
  return (names.length === 1 ? names[0] + ' is' : names.join(', ') + ' are') + ' recording this call';
}

function draw(view, now = Date.now()) {
  for (const [id, n] of notes) if (now - n.t > KEEP_MS) notes.delete(id);
  if (!notes.size) {
    clearInterval(timer);
    timer = null;
  }
  if (!view.recNote) return;
  const text = recNoteText([...notes.values()].map((n) => n.name));
  view.recNote.textContent = text;
  view.recNote.hidden = !text;
}

/** `view`: the call screen's elements (screen.js keeps them; only read here). */
export function recNoteSet(view, c, id, on, name) {
  if (!id) return;
  const peer = c && c.peers && c.peers.get(id);
  if (on) notes.set(id, { name: String(name || (peer && peer.name) || 'Guest').slice(0, 40), t: Date.now() });
  else notes.delete(id);
  if (notes.size && !timer) timer = setInterval(() => draw(view), REDRAW_MS);
  draw(view);
}

export function dropRecNote(view, id) {
  if (notes.delete(id)) draw(view);
}

export function stopRecNotes() {
  notes.clear();
  clearInterval(timer);
  timer = null;
}
