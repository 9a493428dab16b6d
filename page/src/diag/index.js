// The connection log screen; the connection check opens it through the hook table.
import { hooks } from '../core/hooks.js';
import { logModal } from './log-screen.js';

hooks.logModal = logModal;
