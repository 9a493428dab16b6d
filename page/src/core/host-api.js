// The desktop host's loopback API as the page reaches it asynchronously (the poll, the
// inbox); commands go through `nat` instead. Every request carries the injected token.
import { DESK } from './env.js';
import { nat } from './nat.js';

export const token = () => (DESK ? String(DESK.token) : '');

/** A request to the host's API with the token header; rejects when the host is not there. */
export function hostFetch(path, init = {}) {
  const headers = { ...(init.headers || {}), 'X-VQ-Token': token() };
  return fetch(path, { ...init, headers, cache: 'no-store' });
}

/** The host's details record (command "ab"), or an empty record when there is no answer. */
export function hostDetails() {
  try {
    const d = JSON.parse(nat('ab', '') || '{}');
    return d && typeof d === 'object' && !Array.isArray(d) ? d : {};
  } catch {
    return {};
  }
}

/** The version the host reports, else the injected record's. */
export const versionOf = (details) => String((details && details.version) || (DESK && DESK.version) || '');

/** Standard base64 (the inbox's "b") to bytes. */
export function fromB64(s) {
  const bin = atob(String(s));
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}
