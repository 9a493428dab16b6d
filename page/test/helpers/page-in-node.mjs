// What the page's modules expect of a browser, for node: an http address (the page is not
// a phone-shell file) and a WebSocket for the MQTT client. Import this before the page's modules.
import WebSocket from 'ws';
import { configure } from '../../src/relay/mqtt.js';

if (typeof globalThis.location === 'undefined') globalThis.location = new URL('http://127.0.0.1/');
configure({ WebSocket });
