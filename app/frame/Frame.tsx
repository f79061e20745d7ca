import { type ComponentChildren, createPortal } from "preact";
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import {
  AccountChip,
  type BackupSyncView,
  CompactHouseholdBox,
  HouseholdBox,
  type HouseholdSyncView,
  MemberInvitations,
  type PendingInviteJoiner,
  ReplacedNotice,
  SyncChip,
} from "../cloud";
import { FamilyDataButton } from "../data/FamilyDataButton";
import { SaveNotice } from "../data/SaveNotice";
import { useSaveProblem } from "../data/useSaveProblem";
import { Announcer, announce } from "../kit/announce";
import { Icon } from "../kit/Icon";
import { useLayer } from "../kit/layer";
import type { Update } from "../state/holder";
import type { FamilyState } from "../state/types";
import {
  BACKGROUND,
  FEATURES,
  featureById,
  fetchEveryScreen,
  isFurtherSection,
  PRIMARY_SECTIONS,
  type SectionId,
} from "./features";
import { SectionScreen } from "./SectionScreen";
import { listenForSectionAsked, sectionAsked } from "./sectionAsked";

export interface FrameProps {
  doc: FamilyState;
  update: Update;
  householdSync: HouseholdSyncView;
  backupSync: BackupSyncView;
  joiner: PendingInviteJoiner;
  onStartHouseholdMode: () => void;
}

const FURTHER_SECTIONS = FEATURES.filter((s) => isFurtherSection(s.id));

/** The navigation around every screen: a sidebar from 1024 pixels, a header, menu and bottom bar below. */
export function Frame({ doc, update, householdSync, backupSync, joiner, onStartHouseholdMode }: FrameProps) {
  const [section, setSection] = useState<SectionId>("home");
  const saveProblem = useSaveProblem();
  const [menuOpen, setMenuOpen] = useState(false);
  const [sheetOpen, setSheetOpen] = useState(false);
  // Outlives a change of household, and is shared by the sidebar's box and the top bar's chip.
  const [inviteCodeShown, setInviteCodeShown] = useState(false);
  const toggleInviteCode = () => setInviteCodeShown((shown) => !shown);

  const household = doc.sharing.active ? householdSync.household : null;
  // The sidebar and the drawer each get their own chip, so each has its own dialog state.
  const footer = () => (
    <>
      {household ? (
        <p class="px-3 py-2 text-xs text-slate-400">Live across all family devices</p>
      ) : (
        <AccountChip
          backup={backupSync}
          join={joiner}
          onStartHouseholdMode={onStartHouseholdMode}
          unsaved={saveProblem !== null}
        />
      )}
      <FamilyDataButton doc={doc} update={update} />
    </>
  );

  // The menu and the sheet belong to the narrow layout; widening the window puts them away, as they
  // would otherwise keep the page inert behind a hidden veil.
  useEffect(() => {
    const wide = window.matchMedia("(min-width: 1024px)");
    const putAway = () => {
      if (!wide.matches) return;
      setMenuOpen(false);
      setSheetOpen(false);
    };
    wide.addEventListener("change", putAway);
    return () => wide.removeEventListener("change", putAway);
  }, []);

  // A change of section takes the keyboard to the new page's heading and says where it is, once the
  // page is drawn; the first page at start is left alone.
  const main = useRef<HTMLElement>(null);
  const headingWanted = useRef(false);
  const shownSection = useRef(section);
  shownSection.current = section;
  const screenShown = useCallback((id: SectionId) => {
    if (!headingWanted.current) return;
    headingWanted.current = false;
    const heading = main.current?.querySelector<HTMLElement>("h1");
    if (heading) {
      heading.tabIndex = -1;
      heading.focus();
    }
    announce(featureById(id).label);
  }, []);

  const navigate = useCallback((id: SectionId) => {
    if (id !== shownSection.current) headingWanted.current = true;
    setSection(id);
    setMenuOpen(false);
    setSheetOpen(false);
  }, []);

  // Once the first page is up, and out of its way.
  useEffect(() => {
    const fetching = setTimeout(fetchEveryScreen, 1000);
    return () => clearTimeout(fetching);
  }, []);

  // A reminder notification's "Open" asks for Reminders: at start, or later of the open window.
  useEffect(() => {
    void sectionAsked().then((asked) => asked && navigate(asked));
    return listenForSectionAsked(navigate);
  }, [navigate]);

  return (
    <div class="min-h-full lg:flex">
      <Announcer />
      {BACKGROUND.map((Feature) => (
        <Feature key={Feature.name} doc={doc} />
      ))}
      {/* A button rather than a link: a change of the address's fragment would be a navigation in the host. */}
      <button
        type="button"
        onClick={() => main.current?.focus()}
        class="sr-only z-50 rounded-xl bg-white px-4 py-2 text-sm font-medium text-brand-700 shadow-lg focus:not-sr-only focus:fixed focus:top-2 focus:left-2"
      >
        Skip to main content
      </button>
      <aside class="sticky top-0 hidden h-screen w-64 shrink-0 flex-col border-r border-slate-200 bg-white lg:flex">
        <div class="flex items-center gap-3 p-5">
          <BrandMark large />
          <span class="text-lg font-bold text-slate-900">Kinloom</span>
        </div>
        {household && (
          <div class="px-3 pb-3">
            <HouseholdBox
              household={household}
              status={householdSync.status}
              leave={householdSync.leave}
              revealed={inviteCodeShown}
              onToggleInviteCode={toggleInviteCode}
            />
          </div>
        )}
        <nav aria-label="Sections" class="scrollbar-thin min-h-0 flex-1 overflow-y-auto px-3 pb-3">
          <SectionList current={section} onNavigate={navigate} />
        </nav>
        <div class="border-t border-slate-100 p-3">{footer()}</div>
      </aside>

      <header class="sticky top-0 z-30 flex h-14 items-center justify-between border-b border-slate-200 bg-white px-4 lg:hidden">
        <div class="flex items-center gap-2.5">
          <BrandMark />
          <span class="font-bold text-slate-900">Kinloom</span>
          {household && (
            <SyncChip
              status={householdSync.status}
              onToggleInviteCode={household.invite_code ? toggleInviteCode : undefined}
            />
          )}
        </div>
        <button
          type="button"
          aria-label="Toggle navigation"
          aria-expanded={menuOpen}
          onClick={() => setMenuOpen((open) => !open)}
          class="rounded-lg p-2 text-slate-600 transition hover:bg-slate-100"
        >
          <Icon name={menuOpen ? "x" : "menu"} />
        </button>
      </header>

      <main ref={main} id="main" tabIndex={-1} class="min-w-0 flex-1 outline-none p-4 pb-24 sm:p-6 sm:pb-24 lg:p-8">
        <SaveNotice doc={doc} />
        {household && <ReplacedNotice notices={householdSync.replaced} onDismiss={householdSync.dismissReplaced} />}
        {/* A new element per section: a screen's transient state ends when the user leaves it. */}
        <div key={section} class="fade-in mx-auto max-w-6xl">
          <MemberInvitations household={household}>
            <SectionScreen
              feature={featureById(section)}
              onShown={screenShown}
              doc={doc}
              update={update}
              navigate={navigate}
            />
          </MemberInvitations>
        </div>
      </main>

      {menuOpen && (
        <Veil onDismiss={() => setMenuOpen(false)}>
          <nav
            aria-label="Sections"
            class="scrollbar-thin absolute top-14 right-0 bottom-0 flex w-64 flex-col overflow-y-auto bg-white p-3 shadow-xl"
          >
            {household && household.created_by !== undefined && (
              <CompactHouseholdBox household={household} leave={householdSync.leave} />
            )}
            <SectionList current={section} onNavigate={navigate} />
            <div class="mt-3 border-t border-slate-100 pt-3">{footer()}</div>
          </nav>
        </Veil>
      )}

      <BottomBar current={section} onNavigate={navigate} onMore={() => setSheetOpen(true)} sheetOpen={sheetOpen} />

      {sheetOpen && (
        <Veil onDismiss={() => setSheetOpen(false)}>
          <div
            role="dialog"
            aria-modal="true"
            aria-labelledby="more-sections-title"
            class="fade-in absolute inset-x-0 bottom-0 rounded-t-2xl bg-white p-4 pb-safe pretty-shadow-lg"
          >
            <div class="mx-auto mb-3 h-1 w-10 rounded-full bg-slate-200" />
            <h2 id="more-sections-title" class="mb-3 text-sm font-semibold text-slate-900">
              More sections
            </h2>
            <div class="grid grid-cols-3 gap-2">
              {FURTHER_SECTIONS.map(({ id, label, icon }) => (
                <button
                  key={id}
                  type="button"
                  aria-current={id === section ? "page" : undefined}
                  onClick={() => navigate(id)}
                  class={`flex flex-col items-center gap-1.5 rounded-xl border p-3 text-xs font-medium transition ${
                    id === section
                      ? "border-brand-200 bg-brand-50 text-brand-700"
                      : "border-slate-200 bg-white text-slate-700 hover:bg-slate-50"
                  }`}
                >
                  <Icon name={icon} />
                  {label}
                </button>
              ))}
            </div>
          </div>
        </Veil>
      )}
    </div>
  );
}

function BrandMark({ large = false }: { large?: boolean }) {
  return (
    <span
      class={`grid shrink-0 place-items-center bg-linear-to-br from-brand-500 to-indigo-500 text-white ${
        large ? "size-9 rounded-2xl" : "size-8 rounded-xl"
      }`}
    >
      <Icon name="home" />
    </span>
  );
}

function SectionList({ current, onNavigate }: { current: SectionId; onNavigate: (id: SectionId) => void }) {
  return (
    <ul class="flex flex-col gap-1">
      {FEATURES.map(({ id, label, icon }) => (
        <li key={id}>
          <button
            type="button"
            aria-current={id === current ? "page" : undefined}
            onClick={() => onNavigate(id)}
            class={`flex w-full items-center gap-3 rounded-xl px-3 py-2.5 text-sm font-medium transition ${
              id === current ? "bg-brand-50 text-brand-700" : "text-slate-600 hover:bg-slate-50"
            }`}
          >
            <Icon name={icon} />
            {label}
          </button>
        </li>
      ))}
    </ul>
  );
}

/**
 * Dims the window under the narrow layout's menu and sheet, and holds the keyboard while they are
 * open (useLayer). A press on the veil itself (not on what it holds) dismisses them, and so does
 * Escape.
 */
function Veil({ onDismiss, children }: { onDismiss: () => void; children: ComponentChildren }) {
  const veil = useRef<HTMLDivElement>(null);
  useLayer(veil, true, currentChoice);
  return createPortal(
    // biome-ignore lint/a11y/noStaticElementInteractions: the veil is only a pointer shortcut; the keyboard has Escape
    <div
      ref={veil}
      class="fixed inset-0 z-40 bg-slate-900/40 lg:hidden"
      onClick={(event) => {
        if (event.target === event.currentTarget) onDismiss();
      }}
      onKeyDown={(event) => {
        if (event.key === "Escape") onDismiss();
      }}
    >
      {children}
    </div>,
    document.body,
  );
}

/** A menu or sheet opens on the current section's choice when it lists it. */
function currentChoice(layer: HTMLElement): HTMLElement | null {
  return layer.querySelector<HTMLElement>("[aria-current=page]");
}

interface BottomBarProps {
  current: SectionId;
  sheetOpen: boolean;
  onNavigate: (id: SectionId) => void;
  onMore: () => void;
}

function BottomBar({ current, sheetOpen, onNavigate, onMore }: BottomBarProps) {
  const column = "flex flex-col items-center gap-1 py-2 text-[10px] font-medium transition";
  const tone = (highlighted: boolean) => (highlighted ? "text-brand-700" : "text-slate-500");
  return (
    <nav
      aria-label="Main sections"
      class="fixed inset-x-0 bottom-0 z-30 grid grid-cols-5 border-t border-slate-200 bg-white pb-safe lg:hidden"
    >
      {PRIMARY_SECTIONS.map((id) => {
        const { label, icon } = featureById(id);
        return (
          <button
            key={id}
            type="button"
            aria-current={id === current ? "page" : undefined}
            onClick={() => onNavigate(id)}
            class={`${column} ${tone(id === current)}`}
          >
            <Icon name={icon} />
            {label}
          </button>
        );
      })}
      <button
        type="button"
        aria-haspopup="dialog"
        aria-expanded={sheetOpen}
        onClick={onMore}
        class={`${column} ${tone(isFurtherSection(current))}`}
      >
        <Icon name="menu" />
        More
      </button>
    </nav>
  );
}
