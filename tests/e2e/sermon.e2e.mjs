// End-to-end test of Sermon Mode in the real program under Xvfb: a Church Profile and a sermon
// project are written into the application-data folder before the program starts (the project
// with a transcript, three Bible references and a generated recording); the sermon list, the
// Church Profiles, New Sermon and the workspace are shot; the workspace exports the sermon to
// SRT and TXT into a folder picked through the (scripted) dialog, with passage text looked up
// in the World English Bible the build made. A second project, with only its recording, is
// transcribed with "Transcribe" through Debian's FFmpeg and the fake whisper.cpp (whose cues
// cite John 3:16): the reference is found and confirmed, and its passage shows the World
// English Bible's text. Screenshots go to test-output/screenshots/.
//
//   node tests/e2e/sermon.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

import { check, createSuite, installTranscriptionTools, ok, program, shoot, waitUntil, withProgram } from './harness.mjs';

// What the fake whisper.cpp "hears" in a recording: three cues spread over it.
const HEARD = ['Good morning, church.', 'Open your Bibles to John 3:16 with me.', 'Let us pray.'];
const suite = createSuite('sermon', { home: true, env: { QUILLORA_FAKE_SCENARIO: 'normal', QUILLORA_FAKE_CUES: HEARD.join('\n') } });
const { appData, home, test } = suite;

const SERMON_ID = 'sermon-5d0c1f3e-8a4b-4c2d-9e6f-1a2b3c4d5e6f';
const CHURCH_ID = 'church-0f1e2d3c-4b5a-4968-8776-655443322110';
const recording = join(home, 'Sermons', 'Easter Sunday.wav');
const exportFolder = join(home, 'Exports');
const webJson = process.env.QUILLORA_BIBLE_WEB ?? join(dirname(program), 'resources/bible/web.json');

const segments = [
  { id: 'seg-1', index: 1, startTime: 0, endTime: 4, text: 'Good morning, church.' },
  { id: 'seg-2', index: 2, startTime: 4, endTime: 8.5, text: 'Turn with me to John 3:16.' },
  { id: 'seg-3', index: 3, startTime: 8.5, endTime: 12, text: 'And then to Psalm 23, verses 1 and 2.' },
];

const reference = (id, segmentId, bookId, chapter, startVerse, endVerse, start, status = 'confirmed') => ({
  id, bookId, chapter, startVerse, endVerse,
  startTimestamp: start, endTimestamp: start + 4, startSegmentId: segmentId, endSegmentId: segmentId,
  originalText: 'cited', source: 'deterministic', confidence: 'high', status, userReviewed: false,
});

const project = {
  id: SERMON_ID,
  schemaVersion: 1,
  title: 'Easter Sunday: He Is Risen?',
  date: null,
  churchProfileId: CHURCH_ID,
  speakerId: 'speaker-7e6d5c4b-3a29-4817-a6b5-c4d3e2f1a0b9',
  sermonLanguage: 'en',
  bibleTranslationId: 'web',
  cleanupMode: 'verbatim',
  media: { path: recording, filename: 'Easter Sunday.wav', durationSeconds: 12 },
  transcriptionSettings: { model: 'base' },
  segments,
  bibleReferences: [
    reference('ref-1', 'seg-2', 'john', 3, 16, 16, 4),
    reference('ref-2', 'seg-3', 'psalms', 23, 1, 2, 8.5),
    reference('ref-3', 'seg-3', 'genesis', 1, 1, 1, 8.5, 'ignored'),
  ],
  translation: null,
  exportPreferences: { formats: ['srt'], includeReferenceAnnotations: true, includePassageText: false },
  createdAt: '2026-04-05T09:00:00.000Z',
  modifiedAt: '2026-04-05T10:30:00.000Z',
};

const profile = {
  id: CHURCH_ID,
  schemaVersion: 1,
  name: 'Grace Chapel',
  defaultLanguage: 'en',
  defaultBibleTranslationId: 'web',
  defaultSpeakerId: 'speaker-7e6d5c4b-3a29-4817-a6b5-c4d3e2f1a0b9',
  speakers: [{ id: 'speaker-7e6d5c4b-3a29-4817-a6b5-c4d3e2f1a0b9', name: 'Pastor Ruth Adeyemi' }],
  vocabulary: 'Adeyemi, Ebenezer, Pentecost',
  defaultCleanupMode: 'clean',
  defaultExportPreferences: { formats: ['srt', 'txt'], includeReferenceAnnotations: true, includePassageText: false },
  createdAt: '2026-04-01T09:00:00.000Z',
  modifiedAt: '2026-04-01T09:00:00.000Z',
};

// A project with its recording and nothing transcribed yet.
const UNTRANSCRIBED_ID = 'sermon-2b7c9d41-6e5f-4a3b-8c2d-1e0f9a8b7c6d';
const untranscribedRecording = join(home, 'Sermons', 'Good Friday.wav');
const untranscribed = {
  ...project,
  id: UNTRANSCRIBED_ID,
  title: 'Good Friday',
  media: { path: untranscribedRecording, filename: 'Good Friday.wav', durationSeconds: 12 },
  transcriptionSettings: { model: 'base', useGpu: false },
  segments: [],
  bibleReferences: [],
};

function writeJson(path, value) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, JSON.stringify(value, null, 2));
}

function verses(translation, bookId, chapter, from, to) {
  const book = translation.books.find((candidate) => candidate.id === bookId);
  const found = book.chapters.find((candidate) => candidate.chapter === chapter);
  return found.verses.filter((verse) => verse.verse >= from && verse.verse <= to);
}

const bodyText = (session) => session.execute('return document.body.innerText;');
const headingIs = (text) => `return document.querySelector('h1')?.textContent === ${JSON.stringify(text)};`;

function clickButton(session, label) {
  return session.execute(
    `const [label] = arguments;
     const text = (b) => [...b.childNodes].filter((n) => !(n.getAttribute && n.getAttribute('aria-hidden'))).map((n) => n.textContent).join('').trim();
     const button = [...document.querySelectorAll('button')].find((b) => (text(b) === label || b.getAttribute('aria-label') === label) && !b.disabled);
     if (!button) return false;
     button.click();
     return true;`,
    [label],
  );
}

async function clickOrFail(session, label) {
  check(await clickButton(session, label), `no enabled button "${label}"`);
}

function setCheckbox(session, label, checked) {
  return session.execute(
    `const [label, checked] = arguments;
     const box = [...document.querySelectorAll('label')].find((l) => l.textContent.startsWith(label))?.querySelector('input');
     if (!box) return false;
     if (box.checked !== checked) box.click();
     return true;`,
    [label, checked],
  );
}

async function goTo(session, path, heading) {
  await session.navigate(`quillora://app${path}`);
  await session.waitFor(headingIs(heading), { what: `the screen ${path}` });
}

await suite.finish(async () => {
  const translation = JSON.parse(readFileSync(webJson, 'utf8'));
  mkdirSync(dirname(recording), { recursive: true });
  mkdirSync(exportFolder, { recursive: true });
  for (const path of [recording, untranscribedRecording]) {
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=330:duration=12', '-ac', '1', '-ar', '16000', path]);
  }
  installTranscriptionTools(appData);
  writeJson(join(appData, 'sermon_projects', `${SERMON_ID}.json`), project);
  writeJson(join(appData, 'church_profiles', `${CHURCH_ID}.json`), profile);

  await withProgram(suite, async (session) => {
    await test('Sermon Mode lists the project with its Church Profile, rebuilding the index it lacked', async () => {
      await goTo(session, '/sermon', 'Sermon Mode');
      await session.waitFor(`return document.body.innerText.includes('Easter Sunday: He Is Risen?');`, { what: 'the sermon in the list' });
      const text = await bodyText(session);
      check(text.includes('Grace Chapel · Last edited '), `the list reads:\n${text}`);
      const indexFile = join(appData, 'sermon_projects', 'index.json');
      const index = () => JSON.parse(readFileSync(indexFile, 'utf8'));
      await waitUntil(
        () => {
          const held = index();
          return held.length === 1 && held[0].id === SERMON_ID && held[0].title === project.title;
        },
        { what: 'index.json rebuilt with the project', detail: () => `index.json holds ${readFileSync(indexFile, 'utf8')}` },
      );
      await shoot(session, 'sermon-list.png');
    });

    await test('Church Profiles shows the profile and its editor', async () => {
      await goTo(session, '/sermon/profiles', 'Church Profiles');
      await session.waitFor(`return document.body.innerText.includes('1 speaker · EN');`, { what: 'the profile in the list' });
      await shoot(session, 'sermon-profiles.png');
      await clickOrFail(session, 'Edit Church Profile');
      await session.waitFor(`return document.body.innerText.includes('28 / 900 characters');`, { what: 'the editor with its vocabulary counter' });
      await shoot(session, 'sermon-profile-editor.png');
      await clickOrFail(session, 'Cancel');
    });

    await test('a new Church Profile made in the editor is written and listed', async () => {
      await clickOrFail(session, 'New Church Profile');
      await session.waitFor(`return !!document.getElementById('church-name');`, { what: 'the editor' });
      await session.execute(
        `const input = document.getElementById('church-name');
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'Hope Fellowship');
         input.dispatchEvent(new Event('input', { bubbles: true }));
         return true;`,
      );
      await clickOrFail(session, 'Save');
      await session.waitFor(`return [...document.querySelectorAll('li')].some((li) => li.textContent.includes('Hope Fellowship'));`, { what: 'the new profile in the list' });
      const folder = join(appData, 'church_profiles');
      const made = readdirSync(folder).filter((name) => name !== `${CHURCH_ID}.json`);
      check(made.length === 1 && /^church-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.json$/.test(made[0]), `new files: ${made}`);
      const written = JSON.parse(readFileSync(join(folder, made[0]), 'utf8'));
      check(written.name === 'Hope Fellowship' && written.defaultCleanupMode === 'clean' && written.defaultBibleTranslationId === 'web', JSON.stringify(written));
    });

    await test('New Sermon shows its seven steps with the profile preselected', async () => {
      await goTo(session, '/sermon/new', 'New Sermon');
      await session.waitFor(`return document.body.innerText.includes('7. Cleanup mode');`, { what: 'the form' });
      const text = await bodyText(session);
      for (const step of ['1. Recording', '2. Church Profile', '3. Speaker', '4. Sermon language', '5. Transcription model', '6. Vocabulary']) {
        check(text.includes(step), `no step "${step}"`);
      }
      await shoot(session, 'sermon-new.png');
    });

    await test('the workspace opens the project with its player and transcript', async () => {
      await goTo(session, `/sermon/${SERMON_ID}`, project.title);
      await session.waitFor(`return document.body.innerText.includes('Turn with me to John 3:16.') || [...document.querySelectorAll('textarea')].some((t) => t.value === 'Turn with me to John 3:16.');`, { what: 'the transcript' });
      const audio = await session.execute(`const a = document.querySelector('audio'); return a ? a.getAttribute('src') : null;`);
      check(audio && audio.startsWith('http://127.0.0.1:') && audio.endsWith('/Easter%20Sunday.wav'), `the player's address is ${audio}`);
      const marked = await session.execute(`return [...document.querySelectorAll('li[data-segment-id]')].filter((li) => li.querySelector('[data-icon="menu_book"]')).map((li) => li.dataset.segmentId);`);
      check(JSON.stringify(marked) === JSON.stringify(['seg-2', 'seg-3']), `book marks on ${JSON.stringify(marked)}`);
      await shoot(session, 'sermon-workspace.png');
    });

    await test('exporting to SRT and TXT with passage text writes the expected files', async () => {
      await clickOrFail(session, 'Export');
      await session.waitFor(`return document.body.innerText.includes('Choose folder & export');`, { what: 'the export dialog' });
      check(await setCheckbox(session, 'Plain text (TXT)', true), 'no TXT box');
      check(await setCheckbox(session, 'Passage text', true), 'no passage text box');
      await session.waitFor(`return document.body.innerText.includes('Easter Sunday He Is Risen.txt');`, { what: 'the file names' });
      await shoot(session, 'sermon-export.png');
      await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'open', answer: [exportFolder] }] });
      await clickOrFail(session, 'Choose folder & export');
      await session.waitFor(`return document.body.innerText.includes('Exported 2 files to ');`, { what: 'the done text', timeoutMs: 15000 });
      const text = await bodyText(session);
      check(text.includes(`Exported 2 files to ${exportFolder}`) && !text.includes('could not be looked up'), `the dialog reads:\n${text}`);
      await shoot(session, 'sermon-exported.png');

      const srt = readFileSync(join(exportFolder, 'Easter Sunday He Is Risen.srt'), 'utf8');
      check(
        srt === ['1', '00:00:00,000 --> 00:00:04,000', 'Good morning, church.', '', '2', '00:00:04,000 --> 00:00:08,500', 'Turn with me to John 3:16.', '', '3', '00:00:08,500 --> 00:00:12,000', 'And then to Psalm 23, verses 1 and 2.', ''].join('\n'),
        `the SRT reads:\n${srt}`,
      );
      const indent = (list) => list.map((verse) => `    ${verse.verse} ${verse.text}`);
      const expected = [
        'Good morning, church.',
        '',
        '[0:04] John 3:16',
        ...indent(verses(translation, 'john', 3, 16, 16)),
        '',
        'Turn with me to John 3:16.',
        '',
        '[0:09] Psalms 23:1-2',
        ...indent(verses(translation, 'psalms', 23, 1, 2)),
        '',
        'And then to Psalm 23, verses 1 and 2.',
        '',
      ].join('\n');
      const txt = readFileSync(join(exportFolder, 'Easter Sunday He Is Risen.txt'), 'utf8');
      check(txt === expected, `the TXT reads:\n${txt}\n--- expected:\n${expected}`);
      check(txt.includes('For God so loved the world'), 'no passage text of John 3:16');
    });

    await test('the export choices were stored in the project', async () => {
      await session.waitFor(`return document.querySelector('[data-testid="footer-status"]')?.textContent === 'All changes saved';`, { what: 'the autosave' });
      const stored = JSON.parse(readFileSync(join(appData, 'sermon_projects', `${SERMON_ID}.json`), 'utf8'));
      check(JSON.stringify(stored.exportPreferences) === JSON.stringify({ formats: ['srt', 'txt'], includeReferenceAnnotations: true, includePassageText: true }), `stored: ${JSON.stringify(stored.exportPreferences)}`);
    });

    await test('"Transcribe" in a workspace yields a confirmed John 3:16 in the references panel', async () => {
      writeJson(join(appData, 'sermon_projects', `${UNTRANSCRIBED_ID}.json`), untranscribed);
      await goTo(session, `/sermon/${UNTRANSCRIBED_ID}`, untranscribed.title);
      await clickOrFail(session, 'Transcribe');
      await session.waitFor(`return document.body.innerText.includes('Transcribed 3 segments and found 1 Bible reference.');`, { what: 'the summary notice', timeoutMs: 90000 });
      const entries = await session.execute(`return [...document.querySelectorAll('li[data-reference-id]')].map((li) => li.innerText);`);
      check(entries.length === 1 && entries[0].includes('John 3:16') && entries[0].includes('confirmed') && entries[0].includes('high'), `the panel lists ${JSON.stringify(entries)}`);
      await session.waitFor(`return document.body.innerText.includes(${JSON.stringify(HEARD[1])}) || [...document.querySelectorAll('textarea')].some((t) => t.value === ${JSON.stringify(HEARD[1])});`, { what: 'the transcript' });
      await session.waitFor(`return document.querySelector('[data-testid="footer-status"]')?.textContent === 'All changes saved';`, { what: 'the saved project' });
      const stored = JSON.parse(readFileSync(join(appData, 'sermon_projects', `${UNTRANSCRIBED_ID}.json`), 'utf8'));
      check(JSON.stringify(stored.segments.map((segment) => segment.text)) === JSON.stringify(HEARD), `stored segments ${JSON.stringify(stored.segments)}`);
      const [found, ...more] = stored.bibleReferences;
      check(
        more.length === 0 && found.bookId === 'john' && found.chapter === 3 && found.startVerse === 16 && found.status === 'confirmed' && found.startSegmentId === stored.segments[1].id,
        `stored references ${JSON.stringify(stored.bibleReferences)}`,
      );
      check(found.startTimestamp === 4, `John 3:16 is at ${found.startTimestamp} s`);
      await shoot(session, 'sermon-transcribed.png');
    });

    await test('the passage of the found John 3:16 shows the World English Bible text', async () => {
      check(
        await session.execute(`const label = [...document.querySelectorAll('li[data-reference-id] button')].find((b) => b.textContent === 'John 3:16'); label?.click(); return !!label;`),
        'no John 3:16 in the panel',
      );
      const [verse] = verses(translation, 'john', 3, 16, 16);
      check(verse.text.startsWith('For God so loved the world'), `web.json has John 3:16 as ${verse.text}`);
      await session.waitFor(`return document.querySelector('[role="dialog"] ol')?.innerText.includes(${JSON.stringify(verse.text)});`, { what: 'the passage text', timeoutMs: 15000 });
      const dialog = await session.execute(`const d = document.querySelector('[role="dialog"]'); const s = d.querySelector('select'); return { text: d.innerText, translation: s.options[s.selectedIndex].text, value: s.value, verses: d.querySelectorAll('ol li').length };`);
      check(dialog.value === 'web' && dialog.translation === 'World English Bible', `the translation is ${dialog.value} "${dialog.translation}"`);
      check(dialog.verses === 1 && dialog.text.includes('Jump to sermon timestamp'), `the dialog reads:\n${dialog.text}`);
      await shoot(session, 'sermon-passage.png');
    });
  });
});
