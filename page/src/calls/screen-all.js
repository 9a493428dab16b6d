// Loads the call screen and hands its functions to the call engine.
import { screen } from './api.js';
import {
  showCall, hideCall, setStatus, makeTile, removeTile, layoutGrid, setVideoLook, refreshSelf,
  showReaction, showVreq, hideVreq, recNoteSet, recStop, poke, setSignal, setReadout, root,
} from './screen.js';
import { setWaiting, setCamOff } from './tiles.js';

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
