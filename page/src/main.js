// The page's entry: wires the modules together and starts the client.
import { derive, seal, openBox } from './relay/wire.js';

// Page-wide names stay reachable from outside the bundle (phone shell, tests).
Object.assign(window, { vqWire: { derive, seal, openBox } });

document.getElementById('app').textContent = 'Velquin';
