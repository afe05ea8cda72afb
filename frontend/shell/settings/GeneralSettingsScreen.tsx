// General settings: the sections the features contribute (the defaults for new transcriptions,
// the subtitle layout) and the theme, saved as soon as they change.
import { useState } from "react";
import { useFeatures } from "../featureRegistry";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../frame";
import { Card, Section, SettingRow, Switch } from "../kit";
import { applyDarkMode, isDarkMode, saveDarkMode } from "./generalSettings";

function AppearanceCard() {
  const [dark, setDark] = useState(isDarkMode);
  const toggle = (on: boolean) => {
    setDark(on);
    applyDarkMode(on);
    saveDarkMode(on);
  };
  return (
    <Card>
      <SettingRow title="Dark mode" description="Switch between the light and dark theme." control={<Switch label="Dark mode" checked={dark} onChange={toggle} />} />
    </Card>
  );
}

export function GeneralSettingsScreen() {
  const { settingsSections } = useFeatures();
  return (
    <AppFrame nav={<Sidebar type="settings" />}>
      <PageHeader title="General" subtitle="Defaults applied to new transcriptions" />
      <PageBody>
        {settingsSections.map(({ title, description, Content }) => (
          <Section key={title} title={title} description={description}>
            <Content />
          </Section>
        ))}
        <Section title="Appearance">
          <AppearanceCard />
        </Section>
      </PageBody>
      <StatusFooter status="Settings saved automatically" tone="success" />
    </AppFrame>
  );
}
