// Plugs the room engine into the start sequence: one Room per saved chat.
import { hooks } from '../core/hooks.js';
import { Room } from './room.js';

hooks.makeRoom = (chat) => new Room(chat);
