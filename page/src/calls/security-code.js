// The call security code: both people hash the two DTLS fingerprints of their connection in
// the same order, so they read out the same twenty digits; a relay in the middle would have
// to present its own fingerprint and the codes would differ.

/** The hex-and-colon text of the first fingerprint line (after its algorithm name), upper-cased; '' without one. */
export function fingerprintOf(sdp) {
  const m = /a=fingerprint:(\S+)\s+([0-9A-Fa-f:]+)/.exec(String(sdp || ''));
  return m ? m[2].toUpperCase() : '';
}

/** Four groups of five digits from the two descriptions, or '' when either lacks a fingerprint. */
export async function securityCode(localSdp, remoteSdp, subtle = globalThis.crypto.subtle) {
  const a = fingerprintOf(localSdp);
  const b = fingerprintOf(remoteSdp);
  if (!a || !b) return '';
  const text = 'vq-call|' + [a, b].sort().join('|');
  const digest = new DataView(await subtle.digest('SHA-256', new TextEncoder().encode(text)));
  const groups = [0, 4, 8, 12].map((at) => String(digest.getUint32(at, false) % 100000).padStart(5, '0'));
  return groups.join(' ');
}
