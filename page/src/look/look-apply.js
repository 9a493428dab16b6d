// Puts the appearance on the page: the style sheet reads attributes of the root element
// (data-look, data-text-size, data-wall, data-accent) and two properties set on it (--accent
// and --wall-photo). A default leaves its attribute away, so the plain sheet holds.
import { DEFAULT_LOOK } from './look-rules.js';
import { loadPhoto } from './look-store.js';

function attr(el, name, value) {
  if (value) el.setAttribute(name, value);
  else el.removeAttribute(name);
}

export function applyLook(look, el = document.documentElement) {
  attr(el, 'data-look', look.style !== DEFAULT_LOOK.style && look.style);
  attr(el, 'data-text-size', look.size !== DEFAULT_LOOK.size && look.size);
  attr(el, 'data-wall', look.wall !== 'none' && look.wall);
  if (look.accent !== DEFAULT_LOOK.accent) {
    el.style.setProperty('--accent', look.accent);
    el.setAttribute('data-accent', '');
  } else {
    el.style.removeProperty('--accent');
    el.removeAttribute('data-accent');
  }
}

// ---------------------------------------------------------------- the photo

let photo = null; // the blob on show, and its object address
let photoUrl = '';
let loading = null;

/** Shows a photo as the wallpaper picture (null takes it away); the old address is released. */
export function showPhoto(blob, el = document.documentElement) {
  if (photoUrl) URL.revokeObjectURL(photoUrl);
  photo = blob || null;
  photoUrl = photo ? URL.createObjectURL(photo) : '';
  // an object address has no quotes or brackets in it, so it stands as it is inside url("")
  if (photoUrl) el.style.setProperty('--wall-photo', `url("${photoUrl}")`);
  else el.style.removeProperty('--wall-photo');
}

export const currentPhoto = () => photo;

/**
 * Loads the kept photo once and shows it; later calls share the first load. `fresh` loads it
 * again (another tab of the page may have kept a new one).
 */
export function loadWallPhoto(fresh = false) {
  if (!loading || fresh) {
    const before = photo;
    loading = loadPhoto()
      .catch(() => null)
      .then((blob) => {
        // a photo picked here while the load was under way wins
        if (blob && photo === before) showPhoto(blob);
        return photo;
      });
  }
  return loading;
}
