import { PageHeader } from "./PageHeader";
import { type SectionId, sectionById } from "./sections";

/** What a section shows until its screen is built: its title, and nothing that pretends to work. */
export function SectionTitleOnly({ section }: { section: SectionId }) {
  const { icon, label } = sectionById(section);
  return <PageHeader icon={icon} title={label} />;
}
