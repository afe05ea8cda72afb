// The Dashboard: what the user has done with the program, from the activity log.
import { useEffect, useMemo, useState } from "react";
import { getClock } from "../clock";
import { useFeatures } from "../featureRegistry";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../frame";
import { Button, Card, Field, Icon, Notice, Select, askConfirm, cx, formatCount } from "../kit";
import { useStore } from "../store";
import { activityLog, type ActivityEvent, type ActivityLog } from "./activityLog";
import {
  CHART_MEASURES,
  CHART_RANGES,
  SQUARES_PER_DAY,
  chartDateLabels,
  chartSummary,
  dailyBuckets,
  dashboardFigures,
  filledSquares,
  formatSpeechDuration,
  languagesSpoken,
  modelsUsed,
  msUntilAfterMidnight,
  shortDate,
  translatedInto,
  whatYouRan,
  type ChartMeasure,
  type ChartRange,
} from "./dashboardStats";

const EMPTY_LOG_NOTICE =
  "Nothing yet. Transcribe a video, extract a track or translate a file and it shows up here — only counts and languages are kept, never file names or subtitle text.";

/** The current time, moved on one second after each local midnight while mounted. */
function useDayClock(): number {
  const [now, setNow] = useState(() => getClock().now());
  useEffect(() => {
    const timer = window.setTimeout(() => setNow(getClock().now()), msUntilAfterMidnight(now));
    return () => window.clearTimeout(timer);
  }, [now]);
  return now;
}

function FigureCard({ icon, title, value, hint }: { icon: string; title: string; value: string; hint: string }) {
  return (
    <Card className="flex flex-col gap-1" data-testid="figure-card">
      <div className="flex items-center gap-2 text-xs font-medium uppercase tracking-wide text-slate-500 dark:text-slate-400">
        <Icon name={icon} className="text-[18px]" />
        {title}
      </div>
      <div className="text-2xl font-semibold tabular-nums text-slate-900 dark:text-slate-100">{value}</div>
      <div className="text-xs text-slate-500 dark:text-slate-400">{hint}</div>
    </Card>
  );
}

interface ListRow {
  key: string;
  label: string;
  count: number;
  icon?: string;
}

function ListCard({ title, rows, empty }: { title: string; rows: readonly ListRow[]; empty: string }) {
  const largest = Math.max(0, ...rows.map((row) => row.count));
  return (
    <Card className="flex flex-col gap-3" aria-label={title} role="region">
      <h3 className="text-sm font-semibold text-slate-900 dark:text-slate-100">{title}</h3>
      {rows.length === 0 ? (
        <p className="text-sm text-slate-500 dark:text-slate-400">{empty}</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {rows.map((row) => (
            <li key={row.key} className="flex flex-col gap-1">
              <div className="flex items-center gap-2 text-sm">
                {row.icon && <Icon name={row.icon} className="text-[16px] text-slate-500" />}
                <span className="min-w-0 flex-1 truncate">{row.label}</span>
                <span className="tabular-nums text-slate-600 dark:text-slate-300">{row.count.toLocaleString()}</span>
              </div>
              <div className="h-1.5 w-full rounded-full bg-slate-100 dark:bg-slate-700">
                <div className="h-full rounded-full bg-blue-500" style={{ width: `${largest > 0 ? (row.count / largest) * 100 : 0}%` }} />
              </div>
            </li>
          ))}
        </ul>
      )}
    </Card>
  );
}

function DailyChart({ events, measure, range, now }: { events: readonly ActivityEvent[]; measure: ChartMeasure; range: ChartRange; now: number }) {
  const buckets = useMemo(() => dailyBuckets(events, range, measure, now), [events, range, measure, now]);
  const unit = CHART_MEASURES.find((option) => option.value === measure)?.unit ?? measure;
  const largest = Math.max(0, ...buckets.map((bucket) => bucket.value));
  const total = buckets.reduce((sum, bucket) => sum + bucket.value, 0);
  const labels = chartDateLabels(buckets);
  return (
    <div className="flex flex-col gap-2">
      <p className="text-sm text-slate-600 dark:text-slate-300" data-testid="chart-summary">
        {chartSummary(total, measure, range)}
      </p>
      <div className="flex gap-2">
        <div className="flex flex-col justify-between text-right text-[10px] tabular-nums text-slate-500" aria-hidden="true">
          <span>{largest.toLocaleString()}</span>
          <span>0</span>
        </div>
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          <div role="img" aria-label={`Daily ${unit} over the last ${range} days`} className="flex h-32 items-stretch gap-[2px]">
            {buckets.map((bucket, index) => {
              const filled = filledSquares(bucket.value, largest);
              const isToday = index === buckets.length - 1;
              return (
                <div
                  key={bucket.key}
                  title={`${shortDate(bucket.date)}: ${bucket.value.toLocaleString()} ${unit}`}
                  data-filled={filled}
                  className="flex min-w-0 flex-1 flex-col-reverse gap-[2px]"
                >
                  {Array.from({ length: SQUARES_PER_DAY }, (_, square) => (
                    <div
                      key={square}
                      className={cx(
                        "min-h-0 flex-1 rounded-[2px]",
                        square < filled ? "bg-blue-500" : isToday ? "bg-slate-300 dark:bg-slate-600" : "bg-slate-100 dark:bg-slate-700/60",
                      )}
                    />
                  ))}
                </div>
              );
            })}
          </div>
          <div className="relative h-4 text-[10px] text-slate-500">
            {labels.map(({ index, label }) => (
              <span
                key={index}
                className="absolute whitespace-nowrap"
                style={
                  index === buckets.length - 1
                    ? { right: 0 }
                    : index === 0
                      ? { left: 0 }
                      : { left: `${((index + 0.5) / buckets.length) * 100}%`, transform: "translateX(-50%)" }
                }
              >
                {label}
              </span>
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}

export function DashboardScreen({ log = activityLog }: { log?: ActivityLog }) {
  const { events, loaded } = useStore(log);
  const [measure, setMeasure] = useState<ChartMeasure>("subtitles");
  const [range, setRange] = useState<ChartRange>(30);
  const now = useDayClock();
  const { modelLabel } = useFeatures().services;

  useEffect(() => {
    void log.load();
  }, [log]);

  const figures = useMemo(() => dashboardFigures(events), [events]);
  const shown = (value: string) => (loaded ? value : "–");

  const clearHistory = async () => {
    const confirmed = await askConfirm(
      "Clear activity history",
      "This clears the numbers shown on the Dashboard. Your subtitle files are not touched.",
      "Clear",
      "Cancel",
    );
    if (confirmed) await log.clear();
  };

  return (
    <AppFrame nav={<Sidebar type="dashboard" />}>
      <PageHeader
        title="Dashboard"
        subtitle="What you have done with the app"
        actions={
          events.length > 0 ? (
            <Button icon="delete_sweep" onClick={() => void clearHistory()}>
              Clear history
            </Button>
          ) : undefined
        }
      />
      <PageBody>
        {loaded && events.length === 0 && <Notice tone="info">{EMPTY_LOG_NOTICE}</Notice>}
        <div className="grid grid-cols-2 gap-4 xl:grid-cols-4">
          <FigureCard icon="subtitles" title="Subtitles created" value={shown(figures.subtitlesCreated.toLocaleString())} hint="Transcribed, extracted, converted or fetched" />
          <FigureCard icon="translate" title="Subtitles translated" value={shown(figures.subtitlesTranslated.toLocaleString())} hint="Lines translated with AI" />
          <FigureCard icon="graphic_eq" title="Speech transcribed" value={shown(formatSpeechDuration(figures.speechSeconds))} hint="From first to last subtitle" />
          <FigureCard icon="calendar_month" title="Active days" value={shown(figures.activeDays.toLocaleString())} hint={formatCount(figures.jobs, "job")} />
        </div>
        <Card className="flex flex-col gap-4" role="region" aria-label="Progress">
          <div className="flex flex-wrap items-end gap-4">
            <h3 className="flex-1 text-sm font-semibold text-slate-900 dark:text-slate-100">Progress</h3>
            <Field label="What to chart" htmlFor="dashboard-measure">
              <Select
                id="dashboard-measure"
                selectSize="sm"
                options={CHART_MEASURES.map((option) => ({ value: option.value, label: option.label }))}
                value={measure}
                onChange={(event) => setMeasure(event.target.value as ChartMeasure)}
              />
            </Field>
            <Field label="Time range" htmlFor="dashboard-range">
              <Select
                id="dashboard-range"
                selectSize="sm"
                options={CHART_RANGES.map((option) => ({ value: String(option.value), label: option.label }))}
                value={String(range)}
                onChange={(event) => setRange(Number(event.target.value) as ChartRange)}
              />
            </Field>
          </div>
          <DailyChart events={events} measure={measure} range={range} now={now} />
        </Card>
        <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
          <ListCard
            title="Languages spoken"
            rows={languagesSpoken(events).map((item) => ({ key: item.value, label: item.label, count: item.count }))}
            empty="Choose a language (not Auto-detect) when transcribing."
          />
          <ListCard
            title="Translated into"
            rows={translatedInto(events).map((item) => ({ key: item.value, label: item.label, count: item.count }))}
            empty="No translations yet."
          />
          <ListCard
            title="What you ran"
            rows={whatYouRan(events).map((row) => ({ key: row.kind, label: row.label, count: row.count, icon: row.icon }))}
            empty="No jobs yet."
          />
          <ListCard
            title="Models and engines"
            rows={modelsUsed(events, modelLabel).map((item) => ({ key: item.value, label: item.label, count: item.count }))}
            empty="No transcriptions yet."
          />
        </div>
      </PageBody>
      <StatusFooter status={loaded ? `${formatCount(events.length, "job")} recorded on this computer` : "Reading activity…"} />
    </AppFrame>
  );
}
