// Undo and redo over versions of the edit document.
import { HISTORY_LIMIT } from "./constants";
import { EMPTY_DOCUMENT, type EditDocument } from "./document";

export interface Version {
  doc: EditDocument;
  id: number;
}

export interface History {
  past: Version[];
  present: Version;
  future: Version[];
  savedId: number;
  nextId: number;
}

export type HistoryAction =
  | { type: "change"; update: (doc: EditDocument) => EditDocument }
  | { type: "undo" }
  | { type: "redo" }
  | { type: "saved"; id: number };

export const INITIAL_HISTORY: History = {
  past: [],
  present: { doc: EMPTY_DOCUMENT, id: 0 },
  future: [],
  savedId: 0,
  nextId: 1,
};

export function historyReducer(state: History, action: HistoryAction): History {
  switch (action.type) {
    case "change": {
      const doc = action.update(state.present.doc);
      if (doc === state.present.doc) return state;
      return {
        ...state,
        past: [...state.past, state.present].slice(-HISTORY_LIMIT),
        present: { doc, id: state.nextId },
        future: [],
        nextId: state.nextId + 1,
      };
    }
    case "undo": {
      const previous = state.past.at(-1);
      if (!previous) return state;
      return { ...state, past: state.past.slice(0, -1), present: previous, future: [state.present, ...state.future] };
    }
    case "redo": {
      const [next, ...rest] = state.future;
      if (!next) return state;
      return { ...state, past: [...state.past, state.present], present: next, future: rest };
    }
    case "saved":
      return state.savedId === action.id ? state : { ...state, savedId: action.id };
  }
}

export function isDirty(state: History): boolean {
  return state.present.id !== state.savedId;
}
