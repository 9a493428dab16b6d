// The in-app camera and the sticker maker: the attach menu shows "Camera" and "Sticker" once
// these hooks are set.
import { hooks } from '../core/hooks.js';
import { camOpen } from './camera.js';
import { stickerSend } from './sticker.js';

Object.assign(hooks, { camOpen, stickerSend });
