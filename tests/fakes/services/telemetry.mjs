// The maker's telemetry API: usage records posted by the web page. Answers
// are not read by the page; the records are kept for tests.
import { parseJson, sendEmpty, sendJson } from '../lib/http.mjs';

export function register(router, ctx) {
  let records = [];
  ctx.onReset(() => (records = []));

  router.post('/telemetry', (req, res, call) => {
    records.push(parseJson(call.body));
    sendEmpty(res, 204);
  });

  router.get('/__control/telemetry-api', (req, res) => sendJson(res, 200, records));
}
