import { useEffect } from "preact/hooks";
import { Button } from "../kit/Button";
import { EmptyState } from "../kit/EmptyState";
import { useComponentCode } from "../kit/onDemand";
import type { Feature, ScreenProps, SectionId } from "../kit/screen";

interface Props extends ScreenProps {
  feature: Feature;
  /** Called once the section's screen is drawn, which may be after its code arrives. */
  onShown: (id: SectionId) => void;
}

/** A section's screen, fetching its code the first time it is wanted. */
export function SectionScreen({ feature, onShown, ...props }: Props) {
  const { component: Screen, failed, retry } = useComponentCode(feature.screen);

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
        action={<Button onClick={retry}>Try again</Button>}
      />
    </div>
  );
}
