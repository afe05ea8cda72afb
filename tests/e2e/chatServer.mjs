// A stand-in chat endpoint for the end-to-end suites: a loopback HTTP server that answers each
// chat request as the suite says (usually from the request's numbered lines), keeps what it
// received, and counts how many requests were open at the same time. Requests for the other
// roles of the override are answered 404 and listed apart. The program reaches it
// through QUILLORA_ENDPOINTS_BASE (the page's "ai-chat" role becomes {base}/ai-chat/...).
import { createServer } from 'node:http';

// The texts of a chat request's numbered lines, notes left out.
export function numberedTexts(json) {
  const user = (json?.messages ?? []).find((m) => m.role === 'user')?.content ?? '';
  return user
    .split('\n')
    .map((line) => /^\d+\. (.*?)(?:  \[note, not part of the text: .*\])?$/.exec(line)?.[1])
    .filter((line) => line !== undefined);
}

// A reply of the chat service whose content is a JSON object holding the texts under `key`.
export function listReply(texts, key = 'translations') {
  return { status: 200, body: { choices: [{ message: { role: 'assistant', content: JSON.stringify({ [key]: texts }) } }] } };
}

// Starts the server. `answer(request)` gives {status, headers?, body} or {stall: true} (the
// request is never answered), or a promise of either; `request` holds url, authorization,
// json and texts (the numbered lines).
export function startChatServer(answer) {
  const seen = [];
  const others = [];
  const stalled = new Set();
  const state = { open: 0, mostOpen: 0 };
  const openWaiters = [];
  const server = createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', async () => {
      // Other roles of the endpoint override (the update manifest, ...) are not the chat's.
      if (!request.url.startsWith('/ai-chat/')) {
        others.push(request.url);
        response.writeHead(404, { 'content-type': 'application/json' });
        response.end('{}');
        return;
      }
      const body = Buffer.concat(chunks).toString();
      let json = null;
      try {
        json = JSON.parse(body);
      } catch {
        // not a chat request; answered as the suite says
      }
      const received = { url: request.url, authorization: request.headers.authorization, json, texts: numberedTexts(json) };
      seen.push(received);
      state.open++;
      state.mostOpen = Math.max(state.mostOpen, state.open);
      for (const waiter of openWaiters.splice(0)) waiter();
      response.on('close', () => state.open--);
      const reply = await answer(received);
      if (reply.stall) {
        stalled.add(response);
        response.on('close', () => stalled.delete(response));
        return;
      }
      // The program may have given up on the request meanwhile.
      if (response.destroyed) return;
      response.writeHead(reply.status, { 'content-type': 'application/json', ...(reply.headers ?? {}) });
      response.end(typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body ?? {}));
    });
  });

  // Resolves once `count` requests are open at the same time, or after `limitMs`.
  const whenOpen = (count, limitMs) =>
    new Promise((resolve) => {
      const timer = setTimeout(resolve, limitMs);
      const check = () => {
        if (state.open >= count) {
          clearTimeout(timer);
          resolve();
        } else openWaiters.push(check);
      };
      check();
    });

  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({
        base: `http://127.0.0.1:${server.address().port}`,
        seen,
        others,
        state,
        whenOpen,
        close: () => {
          for (const response of stalled) response.destroy();
          server.closeAllConnections();
          server.close();
        },
      }),
    ),
  );
}
