// The desktop host's own log lines, fetched with the token; a host that does not answer in
// 5 s counts as not answering.
import { hostFetch } from '../core/host-api.js';
import { HOST_TEXT_MAX, parseHostLog } from './host-log.js';

const LIMIT_MS = 5000;

/** The host's lines, oldest first; rejects when the host gives none. */
export async function fetchHostLog() {
  const signal = typeof AbortSignal.timeout === 'function' ? AbortSignal.timeout(LIMIT_MS) : undefined;
  const res = await hostFetch('/api/diag', { signal });
  if (!res.ok) throw new Error('status ' + res.status);
  return parseHostLog((await res.text()).slice(0, HOST_TEXT_MAX));
}
