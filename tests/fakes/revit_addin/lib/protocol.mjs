// The add-in's side of the message protocol, written from the add-in's point
// of view and on purpose sharing nothing with the program's C++ code: a
// mistake in one of them shows up as a disagreement instead of being copied.
//
// Each frame is one JSON object. Requests from the program:
//   {"id": string, "message_type_id": guid, "payload": string or null}
// Messages to the program:
//   {"id": string, "message_type_id": guid, "payload": string}
// where `payload` is the record's own JSON text, carried as a JSON string.

export const KINDS = {
  // program -> add-in
  enqueue_rfa_files: '7c49559a-4bb6-4a74-8da5-60df2351acce',
  process_rfas: '3696b7ff-26c1-4270-9d42-a4b6c7df9463',
  cancel_process_rfas: '7323e701-1156-4ce7-9f51-610afa2b5d08',
  load_family: 'f8966c51-5271-47eb-bf37-8eb66d48a26b',
  export_project: '226f0ef8-fb47-4d70-95ab-7f4b8b49b05f',
  // add-in -> program
  progress: 'bd071504-bc41-4ef0-a5eb-64c916503ceb',
  export_report: '4c372e03-c33c-4e44-93f4-40e44576aac2',
  document_state: 'c46c5d83-e3ed-4f18-b538-546793c9fa15',
  parse_result: '7f954313-7209-40f4-b0c8-58c548375c61',
};

const KIND_BY_GUID = new Map(Object.entries(KINDS).map(([name, guid]) => [guid, name]));

export const kindName = (guid) => KIND_BY_GUID.get(guid) ?? null;

// A message type given by name ("progress") or as the GUID itself.
export function guidOf(kind) {
  if (typeof kind !== 'string') throw new Error('message type must be a string');
  return KINDS[kind] ?? kind;
}

// --- What a well-formed request looks like -------------------------------
// A shape is a list of [key, check] in the order the program writes them;
// every key must be there, in that order, and nothing else.

const isString = (v) => typeof v === 'string';
// Revit's view ids are signed 64-bit (-1 among them). A JavaScript number
// cannot tell 2^63 - 1 from 2^63: the exact digits are in the raw frame.
const isI64 = (v) => Number.isInteger(v) && v >= -(2 ** 63) && v <= 2 ** 63;
const nullOr = (check) => (v) => v === null || check(v);
const arrayOf = (check) => (v) => Array.isArray(v) && v.every(check);
const record = (shape) => (v) => shapeProblems(v, shape).length === 0;

const RFA_FILE = [
  ['file_id', isString],
  ['file_path', isString],
  ['type_catalog_file_id', nullOr(isString)],
];
const VIEW = [
  ['id', isI64],
  ['name', isString],
];

const PAYLOAD_SHAPES = {
  enqueue_rfa_files: [
    ['space_id', isString],
    ['job_id', isString],
    ['files', arrayOf(record(RFA_FILE))],
  ],
  cancel_process_rfas: [['job_id', isString]],
  load_family: [
    ['id', isString],
    ['file_path', isString],
    ['types', nullOr(arrayOf(isString))],
  ],
  export_project: [
    ['project_id', isString],
    ['view', record(VIEW)],
  ],
};

function shapeProblems(value, shape, where = 'payload') {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return [`${where} is not an object`];
  const problems = [];
  const keys = Object.keys(value);
  const wanted = shape.map(([key]) => key);
  if (keys.join(',') !== wanted.join(',')) {
    problems.push(`${where} keys are [${keys.join(', ')}], expected [${wanted.join(', ')}]`);
  }
  for (const [key, check] of shape) {
    if (key in value && !check(value[key])) problems.push(`${where}.${key} has a wrong type or value`);
  }
  return problems;
}

// Compact JSON as the program must write it. JSON.parse keeps key order for
// non-numeric keys and drops a repeated key, so a text that does not come
// back unchanged from parse + stringify has spaces, another escaping, a
// repeated key or a number in another notation.
// Integers past 2^53 (view ids) come back from JSON.parse rounded, so their
// digits are left out of the comparison; the shape checks still see them.
const bigIntegersMasked = (text) => text.replace(/([:[,])-?\d{16,}(?=[,\]}])/g, '$1#');
const isCompact = (text, parsed) => bigIntegersMasked(JSON.stringify(parsed)) === bigIntegersMasked(text);

// Reads one text frame from the program. Never throws: what does not follow
// the protocol is listed in `problems` (empty for a good request), so a test
// can see exactly what was wrong while the peer goes on.
export function readRequest(raw) {
  const out = { id: null, message_type_id: null, kind: null, payload: null, problems: [] };
  let envelope;
  try {
    envelope = JSON.parse(raw);
  } catch (e) {
    out.problems.push(`envelope is not JSON: ${e.message}`);
    return out;
  }
  if (envelope === null || typeof envelope !== 'object' || Array.isArray(envelope)) {
    out.problems.push('envelope is not an object');
    return out;
  }
  if (!isCompact(raw, envelope)) out.problems.push('envelope is not compact JSON with unique keys');
  const keys = Object.keys(envelope).join(',');
  if (keys !== 'id,message_type_id,payload') {
    out.problems.push(
      `envelope keys are [${Object.keys(envelope).join(', ')}], expected [id, message_type_id, payload]`,
    );
  }
  if (isString(envelope.id)) out.id = envelope.id;
  else out.problems.push('envelope id is not a string');
  if (isString(envelope.message_type_id)) out.message_type_id = envelope.message_type_id;
  else out.problems.push('envelope message_type_id is not a string');

  out.kind = kindName(out.message_type_id);
  const toProgram = out.kind && !(out.kind in PAYLOAD_SHAPES) && out.kind !== 'process_rfas';
  if (!out.kind || toProgram) {
    out.problems.push(`message_type_id ${JSON.stringify(envelope.message_type_id)} is not a request kind`);
  }

  const text = envelope.payload;
  if (out.kind === 'process_rfas') {
    if (text !== null) out.problems.push('payload of process_rfas is not null');
    return out;
  }
  if (!isString(text)) {
    out.problems.push('payload is not a string');
    return out;
  }
  let payload;
  try {
    payload = JSON.parse(text);
  } catch (e) {
    out.problems.push(`payload text is not JSON: ${e.message}`);
    return out;
  }
  out.payload = payload;
  if (!isCompact(text, payload)) out.problems.push('payload text is not compact JSON with unique keys');
  const shape = PAYLOAD_SHAPES[out.kind];
  if (shape) out.problems.push(...shapeProblems(payload, shape));
  if (out.kind === 'load_family' && payload && payload.id !== out.id) {
    out.problems.push('payload id differs from the envelope id');
  }
  return out;
}

// One message to the program: the payload (any JSON value, or a string taken
// as the payload text itself) travels as a JSON string.
export function envelope(id, kind, payload) {
  const text = typeof payload === 'string' ? payload : JSON.stringify(payload);
  return JSON.stringify({ id, message_type_id: guidOf(kind), payload: text });
}
