// Loads call quality and media access: the popup registers itself as hooks.permPopup.
import './quality.js';
import './sdp-tune.js';
import './senders.js';
import './media.js';
import './quality-live.js';
import './quality-ui.js';
import './call-stats.js';
