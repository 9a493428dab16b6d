// Which photo texts the page accepts: a base64 data URL of a JPEG, PNG or WebP picture under
// 90000 characters. Anything else (other schemes, markup, huge texts) counts as no photo.
// Pure, so `node --test` imports it.

const PHOTO_RE = /^data:image\/(jpeg|png|webp);base64,[A-Za-z0-9+/=]+$/;
export const PHOTO_MAX = 90000;

export const safePhoto = (d) => typeof d === 'string' && d.length < PHOTO_MAX && PHOTO_RE.test(d);

/** The photo's identifier: the first 12 hex digits of the SHA-256 of its text; "" without a photo. */
export async function photoHash(d) {
  if (!d) return '';
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(d)));
  let hex = '';
  for (const b of digest.subarray(0, 6)) hex += b.toString(16).padStart(2, '0');
  return hex;
}

/** Keeps the `max` entries with the newest stored time; gives the ids it dropped. */
export function trimPics(pics, max) {
  const ids = Object.keys(pics);
  if (ids.length <= max) return [];
  const byAge = ids.sort((a, b) => (Number(pics[b].t) || 0) - (Number(pics[a].t) || 0));
  const dropped = byAge.slice(max);
  for (const id of dropped) delete pics[id];
  return dropped;
}
