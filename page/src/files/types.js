// File names and types: what a file is called and what it is, for sending and for anything
// received. A received name is only ever a name, and a received type never makes a file open
// as something the page would run.

const MIME_BY_EXT = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  avif: 'image/avif',
  heic: 'image/heic',
  heif: 'image/heif',
  mp4: 'video/mp4',
  m4v: 'video/mp4',
  mov: 'video/quicktime',
  webm: 'video/webm',
  mkv: 'video/x-matroska',
  '3gp': 'video/3gpp',
  avi: 'video/x-msvideo',
  mp3: 'audio/mpeg',
  m4a: 'audio/mp4',
  aac: 'audio/aac',
  ogg: 'audio/ogg',
  opus: 'audio/ogg',
  wav: 'audio/wav',
  flac: 'audio/flac',
  pdf: 'application/pdf',
  zip: 'application/zip',
  rar: 'application/vnd.rar',
  '7z': 'application/x-7z-compressed',
  txt: 'text/plain',
  csv: 'text/csv',
  doc: 'application/msword',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xls: 'application/vnd.ms-excel',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  ppt: 'application/vnd.ms-powerpoint',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  apk: 'application/vnd.android.package-archive',
};

/** Image types the page shows as pictures; any other image is handed out as a plain file. */
export const SHOWN_IMG_RE = /^image\/(png|jpe?g|gif|webp|bmp|avif|heic|heif)$/;

const KIND_LABEL = { img: 'Photo', video: 'Video', voice: 'Voice message' };

/** The 1 to 5 letters or digits after the last point at the end of the name, lower case. */
export function extOf(name) {
  const m = /\.([A-Za-z0-9]{1,5})$/.exec(String(name == null ? '' : name));
  return m ? m[1].toLowerCase() : '';
}

/** The given type without parameters; else the type of the name's extension; else bytes. */
export function mimeFor(type, name) {
  const t = String(type == null ? '' : type)
    .split(';')[0]
    .trim()
    .toLowerCase();
  if (t) return t;
  return MIME_BY_EXT[extOf(name)] || 'application/octet-stream';
}

/** "img" for shown pictures, "video" for videos, "file" for the rest ("voice" is only ever asked for). */
export const kindFor = (mime) => (SHOWN_IMG_RE.test(mime) ? 'img' : String(mime).startsWith('video/') ? 'video' : 'file');

/** A name with no path, device or shell characters, no leading points, at most 120 characters. */
export function safeName(name) {
  const s = String(name == null ? '' : name)
    // eslint-disable-next-line no-control-regex
    .replace(/[\\/:*?"<>|\u0000-\u001f]+/g, '_')
    .replace(/^\.+/, '')
    .trim()
    .slice(0, 120);
  return s || 'file';
}

/** Whether bytes of this kind and type may be handed out with their own type. */
export function showsAsMedia(kind, mime) {
  const t = String(mime || '');
  if (kind === 'img') return SHOWN_IMG_RE.test(t);
  if (kind === 'video') return t.startsWith('video/');
  if (kind === 'voice') return t.startsWith('audio/');
  return false;
}

/** The label under a file's name: the kind's word, else the extension, else FILE. */
export function kindLabel(att) {
  return KIND_LABEL[att.kind] || extOf(att.name).toUpperCase() || 'FILE';
}

export const KIND_ICON = { img: 'image', video: 'video', voice: 'mic', file: 'file' };
