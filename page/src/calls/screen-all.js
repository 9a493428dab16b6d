// Loads the call screen and hands its functions to the call engine.
import { screen } from './api.js';
import { showCall, hideCall, setStatus, setVideoLook, refreshSelf, setSignal, setReadout, root } from './screen.js';
import { makeTile, removeTile, setWaiting, setCamOff } from './tiles.js';
import { layoutGrid } from './layout-dom.js';
import { showReaction, showVreq, hideVreq } from './reactions.js';
import { recNoteSet } from './rec-notes.js';
import { recStop } from './recording.js';
import { poke } from './idle.js';

Object.assign(screen, {
  showCall,
  hideCall,
  setStatus,
  makeTile,
  removeTile,
  layoutGrid,
  setWaiting,
  setCamOff,
  setVideoLook,
  refreshSelf,
  showReaction,
  showVreq,
  hideVreq,
  recNoteSet,
  recStop,
  poke,
  setSignal,
  setReadout,
  root,
});
