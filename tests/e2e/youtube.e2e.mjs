// End-to-end tests of the YouTube Transcript screen in the real program under Xvfb, with the
// fake yt-dlp installed as the program's own copy and playing one scenario folder per video,
// Debian's ffmpeg and ffprobe, and the fake whisper.cpp program with a model file: a pasted
// link shows its manual caption track as lines, which is saved as SRT through the scripted
// dialog, read back by the subtitle reader and opened in the editor; a video without
// captions is transcribed from its audio. Screenshots go to test-output/screenshots/.
//
//   node tests/e2e/youtube.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// The fakes are taken from the "fakes" folder beside the program (QUILLORA_FAKES overrides
// it). Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { bodyText, check, clickOrFail, createSuite, ok, program, screenshot, shoot, waitUntil, withProgram, fakes, installTranscriptionTools } from './harness.mjs';

const suite = createSuite('youtube', { home: true });
const { appData, env, home, test, work } = suite;
const videos = join(work, 'videos');
env.QUILLORA_FAKE_SCENARIO = `normal,videos=${videos}`;
env.QUILLORA_FAKE_LOG = join(work, 'fakes.log');

const CAPTIONED = 'BridgeTalk1';
const SILENT = 'SilentClip1';
const saved = join(home, 'Bridges how they stand.en.srt');

// The tools as the tool table places them: the fake yt-dlp, Debian's ffmpeg and ffprobe, the
// fake whisper.cpp build on the CPU, and one Whisper model file.
function installTools() {
  const ytdlp = join(appData, 'binaries', 'ytdlp');
  mkdirSync(ytdlp, { recursive: true });
  copyFileSync(join(fakes, 'fake-ytdlp'), join(ytdlp, 'yt-dlp'));
  chmodSync(join(ytdlp, 'yt-dlp'), 0o755);
  installTranscriptionTools(appData);
}

// A yt-dlp description, trimmed to the members the probe reads.
function description(id, fields) {
  return JSON.stringify({ id, uploader: 'Quillora Test Channel', duration: 125, language: 'en', categories: ['Education'], ...fields });
}

const json3 = (cues) =>
  JSON.stringify({ events: cues.map(([start, text]) => ({ tStartMs: start * 1000, dDurationMs: 2000, segs: [{ utf8: text }] })) });

// The two scenario folders: a talk with a manual and an automatic English track, and a clip
// without captions whose audio is spoken by espeak-ng.
function makeVideos() {
  const talk = join(videos, CAPTIONED);
  mkdirSync(join(talk, 'subs'), { recursive: true });
  mkdirSync(join(talk, 'auto-subs'), { recursive: true });
  const thumbnail = execFileSync('convert', ['-size', '160x90', 'gradient:navy-skyblue', 'png:-']).toString('base64');
  writeFileSync(
    join(talk, 'description.json'),
    description(CAPTIONED, {
      title: 'Bridges: how they stand',
      thumbnail: `data:image/png;base64,${thumbnail}`,
      subtitles: { en: [{ ext: 'vtt', url: 'https://example.invalid/en.vtt', name: 'English' }, { ext: 'json3', url: 'https://example.invalid/en.json3', name: 'English' }] },
      automatic_captions: { en: [{ ext: 'json3', url: 'https://example.invalid/auto?lang=en' }] },
    }),
  );
  writeFileSync(join(talk, 'subs', 'en.json3'), json3([[5, 'Hello and welcome.'], [7, 'Today we talk about bridges.'], [9, 'They carry roads over rivers.']]));
  writeFileSync(join(talk, 'auto-subs', 'en.json3'), json3([[5, 'hello and welcome'], [7, 'today we talk about bridges']]));

  const clip = join(videos, SILENT);
  mkdirSync(clip, { recursive: true });
  writeFileSync(join(clip, 'description.json'), description(SILENT, { title: 'A clip without captions', thumbnail: '' }));
  execFileSync('espeak-ng', ['-w', join(clip, 'audio.wav'), 'Nobody wrote captions for this clip.']);
}

const SCREEN_READY = `
  const h1 = document.querySelector('h1');
  return typeof window.__quilloraEvent === 'function' && !!h1 && h1.textContent === 'YouTube Transcript';`;

// The argument lists yt-dlp was started with, in order.
function ytdlpRuns() {
  return readFileSync(env.QUILLORA_FAKE_LOG, 'utf8')
    .split('\n')
    .filter((line) => line.trim() !== '')
    .map((line) => JSON.parse(line))
    .filter((entry) => entry.tool === 'yt-dlp' && entry.event === 'start')
    .map((entry) => entry.argv);
}

const rows = (session) => session.execute(`return [...document.querySelectorAll('[data-testid="transcript-row"]')].map((r) => r.innerText.replace(/\\s+/g, ' ').trim());`);
const footer = (session) => session.execute(`const s = document.querySelector('[data-testid="footer-status"]'); return s ? s.textContent : null;`);

// Replaces the link field's text as a person would and presses Enter.
async function pasteLink(session, link) {
  const field = await session.findElement('input[aria-label="YouTube link"]');
  await session.clickElement(field);
  await session.pressKeys(['\uE009', 'a']);
  await session.typeInto(field, `${link}\uE007`);
}

async function waitForRows(session, what, timeoutMs = 15000) {
  try {
    await session.waitFor(`return document.querySelectorAll('[data-testid="transcript-row"]').length > 0;`, { what, timeoutMs });
  } catch (error) {
    await screenshot(session, 'youtube-failed.png');
    throw new Error(`${error.message}; the page reads: ${JSON.stringify((await bodyText(session)).slice(0, 600))}`);
  }
}

await suite.finish(async () => {
  for (const fake of ['fake-ytdlp', 'fake-whisper']) check(existsSync(join(fakes, fake)), `no ${fake} program in ${fakes}`);
  installTools();
  makeVideos();
  await withProgram(suite, async (session) => {
    await test('the screen invites a link and finds yt-dlp installed', async () => {
      await session.navigate('quillora://app/youtube');
      await session.waitFor(SCREEN_READY, { what: 'the YouTube Transcript screen' });
      await session.waitFor(`return [...document.querySelectorAll('button')].some((b) => b.textContent.endsWith('Get transcript') && !b.textContent.includes('Install'));`, {
        what: 'yt-dlp found installed',
      });
      const text = await bodyText(session);
      check(text.includes('Paste a YouTube link') && text.includes('Get the transcript of any YouTube video with captions'), 'no empty state');
      check(!text.includes('First run downloads a helper'), 'yt-dlp is reported missing');
      check((await footer(session)) === 'No transcript loaded', `status ${await footer(session)}`);
      await shoot(session, 'youtube-empty.png');
    });

    await test('a pasted link shows the manual English track as lines', async () => {
      await pasteLink(session, `https://www.youtube.com/watch?v=${CAPTIONED}&feature=share`);
      await waitForRows(session, 'the caption lines');
      const shown = await rows(session);
      check(JSON.stringify(shown) === JSON.stringify(['0:05 Hello and welcome.', '0:07 Today we talk about bridges.', '0:09 They carry roads over rivers.']), `rows ${JSON.stringify(shown)}`);
      const state = await session.execute(`
        const value = (name) => document.querySelector('select[aria-label="' + name + '"]').value;
        return { source: value('Transcript source'), layout: value('Transcript layout'), text: document.body.innerText };`);
      check(state.source === 'en' && state.layout === 'lines', `source ${state.source}, layout ${state.layout}`);
      check(state.text.includes('Bridges: how they stand') && state.text.includes('Quillora Test Channel · 2:05'), 'the video card is missing');
      check(state.text.includes('3 lines') && state.text.includes('2 tracks available'), 'the badges are missing');
      check((await footer(session)) === '3 lines ready', `status ${await footer(session)}`);
      const fetch = ytdlpRuns().find((argv) => argv.includes('--skip-download'));
      check(fetch && fetch.includes('--write-subs') && fetch[fetch.indexOf('--sub-langs') + 1] === 'en' && fetch.at(-1).endsWith(`watch?v=${CAPTIONED}`), `the caption fetch ran ${JSON.stringify(fetch)}`);
      await shoot(session, 'youtube-captions.png');
    });

    await test('the paragraphs layout joins the lines into one timed paragraph', async () => {
      await session.clickElement(await session.findElement('select[aria-label="Transcript layout"] option[value="paragraphs"]'));
      await session.waitFor(`return document.querySelectorAll('[data-testid="transcript-row"]').length === 1;`, { what: 'one paragraph' });
      const shown = await rows(session);
      check(shown[0] === '0:05 Hello and welcome. Today we talk about bridges. They carry roads over rivers.', `rows ${JSON.stringify(shown)}`);
      await shoot(session, 'youtube-paragraphs.png');
      await session.clickElement(await session.findElement('select[aria-label="Transcript layout"] option[value="lines"]'));
      await session.waitFor(`return document.querySelectorAll('[data-testid="transcript-row"]').length === 3;`, { what: 'the lines again' });
    });

    await test('Save writes an SRT file that the subtitle reader reads back', async () => {
      await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'save', answer: saved }] });
      await clickOrFail(session, 'Save');
      await waitUntil(() => existsSync(saved), { what: `${saved} written` });
      const parsed = await ok(session, 'parse_subtitle_native', { path: saved });
      check(parsed.success === true && parsed.format === 'srt', `read back: ${JSON.stringify(parsed).slice(0, 300)}`);
      const texts = parsed.subtitles.map((block) => block.text);
      check(JSON.stringify(texts) === JSON.stringify(['Hello and welcome.', 'Today we talk about bridges.', 'They carry roads over rivers.']), `texts ${JSON.stringify(texts)}`);
    });

    await test('Open in Editor saves again and shows the transcript in the editor', async () => {
      await ok(session, 'host:test.dialog-answers', { answers: [{ kind: 'save', answer: saved }] });
      await clickOrFail(session, 'Open in Editor');
      try {
        await session.waitFor(`const cells = [...document.querySelectorAll('textarea')].map((cell) => cell.value).join('\\n') + document.body.innerText;
           return location.pathname === '/edit' && cells.includes('They carry roads over rivers.');`, {
          what: 'the editor with the transcript',
        });
      } catch (error) {
        await screenshot(session, 'youtube-failed.png');
        throw new Error(`${error.message}; at ${await session.execute('return location.pathname;')} the page reads: ${JSON.stringify((await bodyText(session)).slice(0, 400))}`);
      }
      await shoot(session, 'youtube-editor.png');
    });

    await test('a video without captions is transcribed from its audio with Whisper', async () => {
      await session.navigate('quillora://app/youtube');
      await session.waitFor(SCREEN_READY, { what: 'the YouTube Transcript screen' });
      await pasteLink(session, `https://youtu.be/${SILENT}`);
      await session.waitFor(`return document.body.innerText.includes('This video has no captions');`, { what: 'the no-captions card' });
      check(ytdlpRuns().every((argv) => !(argv.includes('--skip-download') && argv.at(-1).endsWith(SILENT))), 'captions were fetched');
      await shoot(session, 'youtube-no-captions.png');
      await clickOrFail(session, 'Transcribe audio');
      await waitForRows(session, 'the Whisper lines', 60000);
      const shown = await rows(session);
      check(shown.length === 3 && shown[0].endsWith('Hello from the test recogniser.') && shown[2].endsWith('And here the last one ends.'), `rows ${JSON.stringify(shown)}`);
      const source = await session.execute(`return document.querySelector('select[aria-label="Transcript source"]').value;`);
      check(source === '__whisper__', `source ${source}`);
      check(existsSync(join(appData, 'temp', `youtube_audio_${SILENT}`, `${SILENT}.wav`)), 'the audio was not downloaded into its run folder');
      await shoot(session, 'youtube-whisper.png');
    });
  });
});
