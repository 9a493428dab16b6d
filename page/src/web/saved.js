// The browser's settings and records in local storage, each read through its cleaner so that
// a broken value falls back to the default. Private mode keeps the history and the last
// address untouched: nothing of a private visit is written.
import { store } from '../core/store.js';
import { engineList, pickEngine } from './engines.js';
import { addVisit, cleanEngine, cleanFavs, cleanHistory, cleanLast, cleanPrivate } from './records.js';

export const KEY_LAST = 'vq.web';
export const KEY_HISTORY = 'vq.webh';
export const KEY_FAVS = 'vq.webf';
export const KEY_ENGINE = 'vq.weng';
export const KEY_PRIVATE = 'vq.wpriv';

const G = typeof window !== 'undefined' ? window : globalThis;

/** The engines on offer, the deployment's own one included; read once. */
export const engines = engineList(G.VQ_WEB_ENGINE);

export const history = () => cleanHistory(store.get(KEY_HISTORY));
export const setHistory = (list) => store.set(KEY_HISTORY, list);
export const clearHistory = () => store.del(KEY_HISTORY);

export const favs = () => cleanFavs(store.get(KEY_FAVS));
export const setFavs = (list) => store.set(KEY_FAVS, list);

export const engineId = () => cleanEngine(store.get(KEY_ENGINE), engines.map((e) => e.id));
export const engine = () => pickEngine(engineId(), engines);
export const setEngine = (id) => store.set(KEY_ENGINE, pickEngine(id, engines).id);

export const isPrivate = () => cleanPrivate(store.get(KEY_PRIVATE));
export const setPrivate = (on) => store.set(KEY_PRIVATE, !!on);

export const lastAddress = () => cleanLast(store.get(KEY_LAST));

/** Notes a visit in the history and as the last address, unless private mode is on. */
export function noteVisit(url, name = '', now = Date.now()) {
  if (isPrivate()) return;
  setHistory(addVisit(history(), url, name, now));
  store.set(KEY_LAST, url);
}
