// End-to-end tour of the Dubbing home screen and the New dubbing dialog in the real program
// under Xvfb, as a new user meets them: seeded projects listed with their counts (the dubbing
// runtime reported installed by the harness), a video chosen through the scripted open dialog,
// the rights notice, and a new project created and opened. Screenshots at both window sizes.
//
//   node tests/e2e/dubbing-home.e2e.mjs <program>      (scripts/e2e runs it under xvfb-run)
//
// Prints one line per test and, last, "e2e: N passed, N failed".
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

import { bodyText, check, clickOrFail, createSuite, installDubbingRuntime, newDubbingWithVideo, seedDubbingProject, shootBothSizes, withProgram } from './harness.mjs';

const suite = createSuite('dubbing-home', { home: true });
const { appData, home, test } = suite;

const video = join(home, 'Videos', 'Holiday in Spain.mkv');

const segment = (id, startSec, endSec, fields = {}) => ({
  id,
  startSec,
  endSec,
  sourceText: `Line ${id}`,
  translatedText: '',
  speakerId: null,
  speakerConfidence: 0.9,
  overlapsOtherSpeaker: false,
  speakerEdited: false,
  approved: false,
  lastFailure: null,
  generation: null,
  ...fields,
});

const project = (id, mediaPath, updatedAt, fields = {}) => ({
  id,
  schemaVersion: 1,
  mediaPath,
  audioTrackIndex: 0,
  sourceLanguage: 'en',
  targetLanguage: 'de',
  segments: [],
  speakers: [],
  references: [],
  speakerCounter: 0,
  createdAt: updatedAt,
  updatedAt,
  ...fields,
});

const headingIs = (text) => `return document.querySelector('h1')?.textContent === ${JSON.stringify(text)};`;

async function goTo(session, path, heading) {
  await session.navigate(`quillora://app${path}`);
  await session.waitFor(headingIs(heading), { what: `the screen ${path}` });
}

await suite.finish(async () => {
  installDubbingRuntime(appData);
  const sampleFile = join(appData, 'dubbing_projects', 'dub-interview', 'references', 'speaker_001', 'ref-1.wav');
  seedDubbingProject(
    appData,
    project('dub-interview', '/home/tester/Videos/Interview with the Mayor.mp4', Date.UTC(2026, 11, 15, 10, 30), {
      segments: [
        segment('seg-1', 1, 3.5, { translatedText: 'Guten Morgen.', speakerId: 'speaker_001' }),
        segment('seg-2', 4, 6),
        segment('seg-3', 7, 9, { excluded: true }),
      ],
      speakers: [{ id: 'speaker_001', referenceId: 'ref-1', characterName: 'Mayor' }],
      references: [{ id: 'ref-1', speakerId: 'speaker_001', filePath: sampleFile, sourceStartSec: 1, sourceEndSec: 3.5, warnings: [], source: 'auto' }],
      speakerCounter: 1,
      speakersDetected: true,
    }),
  );
  seedDubbingProject(appData, project('dub-lecture', '/home/tester/Videos/Lecture.mkv', Date.UTC(2026, 11, 16, 9, 0), { sourceLanguage: 'fr', targetLanguage: 'en' }));
  execFileSync('mkdir', ['-p', join(home, 'Videos')]);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=10:duration=3', '-f', 'lavfi', '-i', 'sine=frequency=300:duration=3', '-metadata:s:a:0', 'language=spa', '-c:v', 'libx264', '-c:a', 'aac', '-shortest', video]);

  await withProgram(suite, async (session) => {
    await test('Dubbing home lists the seeded projects, newest first, with their counts', async () => {
      await goTo(session, '/dubbing', 'Dubbing');
      await session.waitFor(`return document.body.innerText.includes('1 ready · 1 not started · 1 left out');`, { what: 'the counts of the interview, with the runtime installed' });
      const text = await bodyText(session);
      check(text.indexOf('Lecture') < text.indexOf('Interview with the Mayor'), `the newer project is not first:\n${text}`);
      check(!text.includes('The dubbing runtime is not installed'), 'the runtime card shows although the runtime is installed');
      await shootBothSizes(session, 'dubbing-home', [
        'Dub a video into another language in the original voices, on this computer.',
        'Interview with the Mayor',
        'English to German · 3 lines · Last edited',
        'French to English · 0 lines · Last edited',
        'No lines yet: the dub reads or transcribes them when it starts',
        '1 ready · 1 not started · 1 left out',
      ]);
    });

    await test('the New dubbing dialog takes a Spanish video and suggests English as the dub', async () => {
      const languages = await newDubbingWithVideo(session, video);
      check(JSON.stringify(languages) === '["es","en"]', `the languages are ${JSON.stringify(languages)}`);
      await shootBothSizes(session, 'dubbing-new', [
        'New dubbing',
        'Holiday in Spain.mkv',
        'The audio is transcribed with Whisper when you start. Edit the lines afterwards if you like.',
        'The lines are translated with the same AI translation as on the Translate screen, using your own AI provider key.',
      ]);
      await shootBothSizes(
        session,
        'dubbing-new-rights',
        [
          'Use voices and recordings you have the right to use',
          'Nothing leaves this computer except the text of lines translated with AI, which goes to your own AI provider.',
          'I have the rights and permission for this material',
        ],
        '[role="dialog"] input[type="checkbox"]',
      );
      const disabled = await session.execute(`return [...document.querySelectorAll('button')].find((b) => b.textContent.trim().endsWith('Create dubbing')).disabled;`);
      check(disabled === true, 'Create dubbing is enabled before the rights box is ticked');
    });

    await test('Create dubbing saves the project and opens its address', async () => {
      await session.execute(`[...document.querySelectorAll('label')].find((l) => l.textContent.includes('I have the rights and permission')).click(); return true;`);
      await clickOrFail(session, 'Create dubbing');
      await session.waitFor(`return location.pathname.startsWith('/dubbing/dub-');`, { what: 'the new project\'s address' });
      const id = (await session.execute('return location.pathname;')).split('/').pop();
      check(existsSync(join(appData, 'dubbing_projects', `${id}.json`)), `no file for ${id}: ${readdirSync(join(appData, 'dubbing_projects')).join(', ')}`);
      await goTo(session, '/dubbing', 'Dubbing');
      await session.waitFor(`return document.body.innerText.includes('Holiday in Spain');`, { what: 'the new project in the list' });
      await clickOrFail(session, 'New dubbing');
      await session.waitFor(`return !!document.querySelector('[role="dialog"]');`, { what: 'the New dubbing dialog again' });
      const text = await bodyText(session);
      check(!text.includes('Use voices and recordings you have the right to use'), 'the rights notice is asked again');
    });
  });
});
