// The own profile: the button at the top of the side bar, the "My profile" card and the
// editor ("Your profile") with name, colour and photo.
import { COLORS } from '../../core/constants.js';
import { $, h, icEl } from '../../core/dom.js';
import { clip } from '../../core/format.js';
import { btn, closeModal, openModal, toast } from '../../core/ui.js';
import { hooks } from '../../core/hooks.js';
import { me, rooms } from '../../core/state.js';
import { dlog } from '../../core/log.js';
import { avatar } from './avatar.js';
import { NAME_MAX, saveMe } from './identity.js';
import { photoHash, safePhoto } from './photo-rules.js';
import { pickPhoto, refreshPhotos } from './photos.js';

/** Draws the own profile button: avatar, name and "My profile". */
export function drawProfile() {
  const b = $('#meBtn');
  if (!b || !me) return;
  b.replaceChildren(
    avatar(me.name, me.color, 38, false, me.photo),
    h('span', { class: 'me-text' }, h('span', { class: 'me-name', text: me.name }), h('span', { class: 'me-sub', text: 'My profile' })),
  );
  b.title = me.name + ' · My profile';
  b.setAttribute('aria-label', me.name + ' · My profile');
}

/** "My profile": the avatar, the name and the way into the editor. */
export function profileView() {
  if (!me) return;
  const body = h(
    'div',
    { class: 'profile-view' },
    avatar(me.name, me.color, 96, false, me.photo),
    h('div', { class: 'profile-name', text: me.name }),
    h('p', { class: 'note', text: 'Your name, photo and color are shown on your messages.' }),
  );
  openModal('My profile', body, [btn('Close', closeModal, 'ghost'), btn('Edit profile', editProfile)]);
}

/** The profile editor: photo, name (at most 30 characters) and one of the eight colours. */
export function editProfile() {
  if (!me) return;
  const draft = { color: me.color, photo: safePhoto(me.photo) ? me.photo : null };
  const name = h('input', {
    type: 'text', maxlength: String(NAME_MAX), value: me.name, autocomplete: 'off', 'aria-label': 'Your name',
    placeholder: 'Your name',
  });
  name.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      save();
    }
  });
  name.addEventListener('input', drawPhoto);
  const photoBox = h('div', { class: 'profile-photo' });
  const swatches = h('div', { class: 'swatches', role: 'radiogroup', 'aria-label': 'Color' });

  function drawPhoto() {
    const actions = h(
      'div',
      { class: 'profile-photo-actions' },
      h('button', { type: 'button', class: 'btn ghost small', onclick: choose }, icEl('camera', 18), draft.photo ? 'Change photo' : 'Add photo'),
      draft.photo ? h('button', { type: 'button', class: 'btn ghost small danger-text', onclick: removePhoto }, 'Remove') : null,
    );
    photoBox.replaceChildren(avatar(name.value.trim() || me.name, draft.color, 88, false, draft.photo), actions);
  }
  function drawSwatches() {
    swatches.replaceChildren(
      ...COLORS.map((c) =>
        h('button', {
          type: 'button',
          class: c === draft.color ? 'swatch on' : 'swatch',
          role: 'radio',
          'aria-checked': c === draft.color ? 'true' : 'false',
          'aria-label': 'Color ' + c,
          title: 'Color ' + c,
          style: 'background-color:' + c,
          onclick: () => {
            draft.color = c;
            drawSwatches();
            drawPhoto();
          },
        }),
      ),
    );
  }
  function choose() {
    pickPhoto((url) => {
      draft.photo = url;
      drawPhoto();
    });
  }
  function removePhoto() {
    draft.photo = null;
    drawPhoto();
  }
  let saving = false;
  async function save() {
    if (saving) return;
    saving = true;
    try {
      const typed = clip(name.value.trim(), NAME_MAX);
      const ph = await photoHash(draft.photo).catch(() => '');
      if (typed) me.name = typed;
      me.color = draft.color;
      me.photo = draft.photo;
      me.ph = draft.photo ? ph : '';
      saveMe();
      drawProfile();
      // the others learn the change from a fresh hello
      for (const room of rooms.values()) {
        try {
          if (room.status === 'online') room.hello();
        } catch (e) {
          dlog('err', 'hello: ' + (e && e.message));
        }
      }
      closeModal();
      toast('Saved');
      refreshPhotos();
    } finally {
      saving = false;
    }
  }

  drawPhoto();
  drawSwatches();
  const body = h(
    'div',
    { class: 'profile-edit' },
    photoBox,
    h('p', { class: 'note', text: 'Your name, photo and color appear on every message you send, so people know it is you.' }),
    h('label', { class: 'field-label' }, h('span', { text: 'Name' }), name),
    swatches,
  );
  openModal('Your profile', body, [btn('Cancel', closeModal, 'ghost'), btn('Save', save)]);
}

function wireProfile() {
  const b = $('#meBtn');
  if (b) b.addEventListener('click', profileView);
}

hooks.drawProfile = drawProfile;
hooks.editProfile = editProfile;
hooks.wire.push(wireProfile);
