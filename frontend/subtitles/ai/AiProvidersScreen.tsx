// Settings → AI Providers: the user's DeepSeek key, kept in the system's credential store.
import { useCallback, useEffect, useRef, useState } from "react";
import { failureText } from "../../shell/bridge/bridge";
import { getClock } from "../../shell/clock";
import { DEEPSEEK_API_KEYS_URL } from "../../shell/config";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../../shell/frame";
import { askConfirm, Badge, Button, Card, ExternalLink, Field, Icon, IconButton, Notice, Section, TextInput } from "../../shell/kit";
import { clearKey, fieldHoldsKey, KEY_NOTICES, saveKeyFromField, type KeyNotice } from "./aiProvidersModel";
import { getDeepSeekKey } from "./provider";

/** The provider's key prefix, shown in the empty field. */
const KEY_PLACEHOLDER = "sk-…";

/** A notice shown for its own time; a newer one replaces it. */
function useTimedNotice(): [KeyNotice | null, (notice: KeyNotice) => void] {
  const [notice, setNotice] = useState<KeyNotice | null>(null);
  const generation = useRef(0);
  useEffect(
    () => () => {
      generation.current++;
    },
    [],
  );
  const show = useCallback((next: KeyNotice) => {
    const mine = ++generation.current;
    setNotice(next);
    void getClock()
      .sleep(KEY_NOTICES[next].ms)
      .then(() => {
        if (generation.current === mine) setNotice(null);
      });
  }, []);
  return [notice, show];
}

function useStoredKeyField(): [string, (value: string) => void] {
  const [field, setField] = useState("");
  const edited = useRef(false);
  useEffect(() => {
    let live = true;
    getDeepSeekKey().then(
      (key) => {
        if (live && key !== null && !edited.current) setField(key);
      },
      (error: unknown) => console.error("[AiProviders] Could not read the stored key:", failureText(error)),
    );
    return () => {
      live = false;
    };
  }, []);
  const edit = useCallback((value: string) => {
    edited.current = true;
    setField(value);
  }, []);
  return [field, edit];
}

function DeepSeekCard({ field, setField }: { field: string; setField: (value: string) => void }) {
  const [visible, setVisible] = useState(false);
  const [saving, setSaving] = useState(false);
  const [notice, showNotice] = useTimedNotice();
  const configured = fieldHoldsKey(field);

  const save = async () => {
    setSaving(true);
    const outcome = await saveKeyFromField(field);
    setSaving(false);
    showNotice(outcome);
  };

  const clear = async () => {
    if (!(await askConfirm("Clear API key", "Are you sure you want to clear the API key?", "Clear"))) return;
    setField("");
    showNotice(await clearKey());
  };

  return (
    <Card padding="lg" className="flex flex-col gap-4">
      <div className="flex items-start gap-3">
        <div className="flex h-10 w-10 shrink-0 items-center justify-center rounded-lg bg-blue-50 text-blue-600 dark:bg-blue-950/40 dark:text-blue-300">
          <Icon name="translate" className="text-[22px]" />
        </div>
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <h3 className="text-sm font-semibold text-slate-900 dark:text-slate-100">DeepSeek API</h3>
            <Badge tone={configured ? "success" : "neutral"}>{configured ? "Configured" : "Not configured"}</Badge>
          </div>
          <p className="mt-1 text-sm text-slate-600 dark:text-slate-400">
            High-quality AI translation powered by DeepSeek's language models. Get a key from{" "}
            <ExternalLink href={DEEPSEEK_API_KEYS_URL}>platform.deepseek.com</ExternalLink>.
          </p>
        </div>
      </div>
      <Field label="API key" htmlFor="deepseek-api-key" hint="Stored locally. Never share it with anyone.">
        <div className="flex items-center gap-2">
          <TextInput
            id="deepseek-api-key"
            type={visible ? "text" : "password"}
            className="font-mono"
            placeholder={KEY_PLACEHOLDER}
            autoComplete="off"
            spellCheck={false}
            value={field}
            onChange={(event) => setField(event.target.value)}
          />
          <IconButton
            icon={visible ? "visibility_off" : "visibility"}
            label={visible ? "Hide API key" : "Show API key"}
            variant="secondary"
            size="lg"
            onClick={() => setVisible(!visible)}
          />
        </div>
      </Field>
      <div className="flex items-center gap-2">
        <Button variant="primary" size="md" icon="save" loading={saving} onClick={() => void save()}>
          {saving ? "Saving…" : "Save API key"}
        </Button>
        {configured && (
          <Button size="md" tone="danger" icon="delete" disabled={saving} onClick={() => void clear()}>
            Clear
          </Button>
        )}
      </div>
      {notice !== null && <Notice tone={KEY_NOTICES[notice].tone}>{KEY_NOTICES[notice].text}</Notice>}
    </Card>
  );
}

export function AiProvidersScreen() {
  const [field, setField] = useStoredKeyField();
  const configured = fieldHoldsKey(field);
  return (
    <AppFrame nav={<Sidebar type="settings" />}>
      <PageHeader title="AI Providers" subtitle="Keys for AI translation services" />
      <PageBody>
        <Notice tone="info" title="Your keys stay on this machine">
          API keys are stored locally and are never sent anywhere except the provider you configured them for.
        </Notice>
        <Section title="DeepSeek">
          <DeepSeekCard field={field} setField={setField} />
        </Section>
        <Section title="More providers coming soon">
          <Card>
            <p className="text-sm text-slate-600 dark:text-slate-400">Support for OpenAI, Anthropic and Google Translate is on the way.</p>
          </Card>
        </Section>
      </PageBody>
      <StatusFooter status={configured ? "DeepSeek configured" : "No providers configured"} tone={configured ? "success" : "neutral"} />
    </AppFrame>
  );
}
