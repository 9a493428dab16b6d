// The attachment part of a bubble, drawn by the files feature.
import { attEl as drawAtt } from '../files/att-view.js';

export const attEl = (room, m) => (m.att ? drawAtt(room, m) : null);
