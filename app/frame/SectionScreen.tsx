import { useEffect, useState } from "preact/hooks";
import { Button } from "../kit/Button";
import { EmptyState } from "../kit/EmptyState";
import type { Feature, ScreenProps, SectionId } from "../kit/screen";

interface Props extends ScreenProps {
  feature: Feature;
  /** Called once the section's screen is drawn, which may be after its code arrives. */
  onShown: (id: SectionId) => void;
}

/** A section's screen, fetching its code the first time it is wanted. */
export function SectionScreen({ feature, onShown, ...props }: Props) {
  const [Screen, setScreen] = useState(() => feature.screen.ready);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    if (Screen || failed) return;
    let wanted = true;
    feature.screen.load().then(
      (loaded) => wanted && setScreen(() => loaded),
      (error: unknown) => {
        console.error(`Kinloom: cannot load ${feature.label}`, error);
        if (wanted) setFailed(true);
      },
    );
    return () => {
      wanted = false;
    };
  }, [feature, Screen, failed]);

  useEffect(() => {
    if (Screen) onShown(feature.id);
  }, [Screen, feature.id, onShown]);

  if (Screen) return <Screen {...props} />;
  if (!failed) return null;
  return (
    <div role="alert">
      <EmptyState
        icon="x"
        title={`${feature.label} could not be loaded.`}
        body="Try again, or restart Kinloom if it keeps happening."
        action={<Button onClick={() => setFailed(false)}>Try again</Button>}
      />
    </div>
  );
}
