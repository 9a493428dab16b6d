// What other features use of location: the SOS and the safety tools.
export { locNow, locPerm, lastPos } from './position.js';
export { locStart, locStop, locShareOf } from './share.js';
export { locSendOnce } from './send-once.js';
export { locOpen, locClose } from './map-view.js';
export { placeAt } from './places.js';
export { placeName } from './geocode.js';
export { lmeters } from './rules.js';
export { webMapLink } from './settings.js';
export { setMapActions } from './map-actions.js';
