// The gallery of a chat's media, links and docs, Group info's strip of its newest photos, and
// video links that play inside the chat.
import { hooks } from '../core/hooks.js';
import { galleryModal } from './modal.js';
import { galleryStrip } from './strip.js';
import { videoPreview } from './video-card.js';
import { closeVideo, videoViewerOpen } from './viewer.js';
import { onBack } from '../shell/back.js';

Object.assign(hooks, { galleryModal, galleryStrip, videoPreview });

// The phone's Back button closes the full-screen video first.
onBack(240, videoViewerOpen, () => closeVideo());
