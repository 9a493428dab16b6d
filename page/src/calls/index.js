// Calls: quality and media access, the engine (signalling and the mesh), and the call screen.
// Each part registers itself when its module loads.
import { cs, liveCalls, C3PEERS, newCall } from './state.js';
import { screen, actions } from './api.js';
import './quality-all.js';
import './screen-all.js';
import './engine-all.js';
import { offerTo } from './mesh.js';

// reachable from outside the bundle for the tests and the phone shell
window.vqCalls = { cs, liveCalls, C3PEERS, newCall, screen, actions, offerTo };
