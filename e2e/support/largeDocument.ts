// A large, realistic family document for measuring the store: five years of one family's money,
// reminders and chores, plus five busy calendar feeds. The same seed and scale always give the
// same document, so figures from different runs describe the same input.
import { newId } from "../../app/state/ids";
import { CHART_COLORS, MEMBER_COLORS } from "../../app/state/palette";
import type {
  Activity,
  BudgetCategory,
  CalendarFeed,
  Chore,
  ChoreLogEntry,
  DateText,
  DayId,
  Education,
  FamilyState,
  FeedEvent,
  Goal,
  Member,
  Recurrence,
  Reminder,
  ReminderRepeat,
  ShoppingCategory,
  ShoppingItem,
  Transaction,
} from "../../app/state/types";

/** The bulky lists at scale 1; everything else keeps its size at any scale. */
export const FULL_COUNTS = {
  transactions: 25_000,
  reminders: 3_000,
  choreLog: 15_000,
  eventsPerFeed: 2_000,
} as const;

export type DocumentCounts = { readonly [K in keyof typeof FULL_COUNTS]: number };

export function countsAtScale(scale: number): DocumentCounts {
  return {
    transactions: Math.round(FULL_COUNTS.transactions * scale),
    reminders: Math.round(FULL_COUNTS.reminders * scale),
    choreLog: Math.round(FULL_COUNTS.choreLog * scale),
    eventsPerFeed: Math.round(FULL_COUNTS.eventsPerFeed * scale),
  };
}

/** The history runs over these calendar days, both included. */
export const FIRST_DAY: DateText = "2021-07-01";
export const LAST_DAY: DateText = "2026-06-30";
const FIRST_DAY_MS = Date.UTC(2021, 6, 1);
const DAY_COUNT = (Date.UTC(2026, 5, 30) - FIRST_DAY_MS) / 86_400_000 + 1;
const DAY_MS = 86_400_000;

export type Random = () => number;

/**
 * mulberry32, two draws per value: 53 random bits, so that tens of thousands of ids made from
 * it do not collide (32 bits would, by the birthday bound).
 */
export function seededRandom(seed: number): Random {
  let state = seed >>> 0;
  const next32 = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (t ^ (t >>> 14)) >>> 0;
  };
  return () => (next32() * 2 ** 21 + (next32() >>> 11)) / 2 ** 53;
}

function intBetween(random: Random, low: number, high: number): number {
  return low + Math.floor(random() * (high - low + 1));
}

function pick<T>(random: Random, list: readonly T[]): T {
  const item = list[Math.floor(random() * list.length)];
  if (item === undefined) throw new Error("pick from an empty list");
  return item;
}

function cents(value: number): number {
  return Math.round(value * 100) / 100;
}

// Calendar days are counted on the UTC calendar so that the document never depends on the
// time zone of the machine that generates it.
function dayText(dayIndex: number): DateText {
  return new Date(FIRST_DAY_MS + dayIndex * DAY_MS).toISOString().slice(0, 10);
}

const DAY_IDS_FROM_SUNDAY: readonly DayId[] = ["sun", "mon", "tue", "wed", "thu", "fri", "sat"];

function dayIdOfIndex(dayIndex: number): DayId {
  return DAY_IDS_FROM_SUNDAY[new Date(FIRST_DAY_MS + dayIndex * DAY_MS).getUTCDay()] ?? "sun";
}

function instant(dayIndex: number, minuteOfDay: number): string {
  return new Date(FIRST_DAY_MS + dayIndex * DAY_MS + minuteOfDay * 60_000).toISOString();
}

/** An id of the program's own shape, made at the given moment. */
function idAt(random: Random, dayIndex: number): string {
  return newId(FIRST_DAY_MS + dayIndex * DAY_MS + Math.floor(random() * DAY_MS), random);
}

/** Separate streams per list, so that scaling one list leaves the others unchanged. */
function stream(seed: number, name: string): Random {
  let hash = seed >>> 0;
  for (const char of name) hash = Math.imul(hash ^ char.charCodeAt(0), 0x01000193) >>> 0;
  return seededRandom(hash);
}

function makeMembers(random: Random): Member[] {
  const people: ReadonlyArray<Omit<Member, "id" | "color">> = [
    { name: "Maria", role: "parent", age: "41", birthDate: "1985-02-14", email: "maria.lindqvist@example.org" },
    { name: "Jonas", role: "parent", age: "43", birthDate: "1983-09-03", email: "jonas.lindqvist@example.org" },
    { name: "Zoë", role: "kid", age: "14", birthDate: "2012-04-22" },
    { name: "Elliot", role: "kid", age: "11", birthDate: "2015-01-09" },
    { name: "Ada", role: "kid", age: "7", birthDate: "2019-06-30" },
    { name: "Grandma Renée", role: "other", age: "72" },
  ];
  return people.map((person, index) => ({
    id: idAt(random, 0),
    ...person,
    color: MEMBER_COLORS[index % MEMBER_COLORS.length] ?? "#6366f1",
  }));
}

const CATEGORY_SPECS = [
  {
    name: "Housing",
    budgeted: 1800,
    share: 0.02,
    low: 20,
    high: 400,
    notes: ["Plumber", "Paint and brushes", "Hardware store", "Window cleaner"],
  },
  {
    name: "Groceries",
    budgeted: 950,
    share: 0.34,
    low: 6,
    high: 180,
    notes: ["Weekly shop", "Bakery", "Farmers market", "Corner shop", "Butcher", "Lidl", "Co-op"],
  },
  {
    name: "Kids",
    budgeted: 300,
    share: 0.09,
    low: 4,
    high: 120,
    notes: ["School trip", "Birthday party present", "Football boots", "Art supplies", "Class photo"],
  },
  {
    name: "Transport",
    budgeted: 280,
    share: 0.12,
    low: 2.4,
    high: 95,
    notes: ["Fuel", "Bus pass top-up", "Parking", "Train tickets", "Car wash"],
  },
  {
    name: "Fun",
    budgeted: 200,
    share: 0.1,
    low: 5,
    high: 140,
    notes: ["Cinema", "Bowling", "Zoo tickets", "Board game", "Concert tickets", "Swimming pool"],
  },
  { name: "Utilities", budgeted: 320, share: 0.01, low: 15, high: 90, notes: ["Water bill", "Meter reading fee"] },
  {
    name: "Health",
    budgeted: 120,
    share: 0.05,
    low: 5,
    high: 160,
    notes: ["Pharmacy", "Dentist", "Opticians", "Physio"],
  },
  { name: "Insurance", budgeted: 110, share: 0.01, low: 20, high: 120, notes: ["Travel insurance", "Gadget cover"] },
  {
    name: "Eating out",
    budgeted: 180,
    share: 0.12,
    low: 4,
    high: 110,
    notes: ["Pizza night", "Café Müller", "Sushi takeaway", "Ice cream", "Fish and chips"],
  },
  {
    name: "Clothing",
    budgeted: 150,
    share: 0.07,
    low: 8,
    high: 130,
    notes: ["School uniform", "Winter coat", "Trainers", "Socks and pyjamas"],
  },
  {
    name: "Gifts",
    budgeted: 80,
    share: 0.05,
    low: 5,
    high: 90,
    notes: ["Grandma's birthday 🎂", "Teacher's gift", "Wedding present", "Flowers"],
  },
  { name: "Savings", budgeted: 400, share: 0.02, low: 50, high: 500, notes: ["Holiday fund", "Emergency fund top-up"] },
] as const;

function makeCategories(random: Random): BudgetCategory[] {
  return CATEGORY_SPECS.map((spec, index) => ({
    id: idAt(random, 0),
    name: spec.name,
    budgeted: spec.budgeted,
    color: CHART_COLORS[index % CHART_COLORS.length] ?? "#6366f1",
  }));
}

interface TemplateSpec {
  note: string;
  type: Transaction["type"];
  amount: number;
  recurring: Recurrence;
  category?: (typeof CATEGORY_SPECS)[number]["name"];
  member?: number;
  firstDay: number;
}

const TEMPLATES: readonly TemplateSpec[] = [
  { note: "Salary", type: "income", amount: 4200, recurring: "monthly", member: 0, firstDay: 24 },
  { note: "Salary", type: "income", amount: 3900, recurring: "monthly", member: 1, firstDay: 27 },
  { note: "Child benefit", type: "income", amount: 250, recurring: "monthly", firstDay: 14 },
  { note: "Rent", type: "expense", amount: 1650, recurring: "monthly", category: "Housing", firstDay: 0 },
  {
    note: "Electricity and gas",
    type: "expense",
    amount: 142.5,
    recurring: "monthly",
    category: "Utilities",
    firstDay: 11,
  },
  { note: "Broadband", type: "expense", amount: 45, recurring: "monthly", category: "Utilities", firstDay: 5 },
  { note: "Phone plans", type: "expense", amount: 62, recurring: "monthly", category: "Utilities", firstDay: 7 },
  { note: "Streaming", type: "expense", amount: 15.99, recurring: "monthly", category: "Fun", firstDay: 3 },
  {
    note: "Swimming lessons",
    type: "expense",
    amount: 55,
    recurring: "monthly",
    category: "Kids",
    member: 4,
    firstDay: 2,
  },
  { note: "Car insurance", type: "expense", amount: 780, recurring: "yearly", category: "Insurance", firstDay: 40 },
  { note: "Home insurance", type: "expense", amount: 420, recurring: "yearly", category: "Insurance", firstDay: 90 },
  { note: "Pocket money", type: "expense", amount: 10, recurring: "weekly", category: "Kids", member: 2, firstDay: 4 },
  { note: "Pocket money", type: "expense", amount: 7, recurring: "weekly", category: "Kids", member: 3, firstDay: 4 },
  { note: "Pocket money", type: "expense", amount: 4, recurring: "weekly", category: "Kids", member: 4, firstDay: 4 },
];

/** Day indexes of every cycle after the first, up to the last day. */
function laterCycles(firstDay: number, recurring: Recurrence): number[] {
  const days: number[] = [];
  const first = new Date(FIRST_DAY_MS + firstDay * DAY_MS);
  for (let cycle = 1; ; cycle++) {
    const next =
      recurring === "weekly"
        ? firstDay + 7 * cycle
        : (Date.UTC(
            first.getUTCFullYear() + (recurring === "yearly" ? cycle : 0),
            first.getUTCMonth() + (recurring === "monthly" ? cycle : 0),
            first.getUTCDate(),
          ) -
            FIRST_DAY_MS) /
          DAY_MS;
    if (next >= DAY_COUNT) return days;
    days.push(next);
  }
}

const INCOME_NOTES = ["Refund", "Sold bike online", "Freelance invoice", "Birthday money", "Tax rebate", "Cashback"];

function makeTransactions(
  random: Random,
  total: number,
  members: Member[],
  categories: BudgetCategory[],
): Transaction[] {
  const categoryId = (name: string) => categories.find((c) => c.name === name)?.id;
  const dated: Array<{ day: number; transaction: Transaction }> = [];

  const posted: Array<{ day: number; transaction: Transaction }> = [];
  for (const spec of TEMPLATES) {
    const base = {
      type: spec.type,
      amount: spec.amount,
      note: spec.note,
      ...(spec.category ? { categoryId: categoryId(spec.category) } : {}),
      ...(spec.member === undefined ? {} : { memberId: members[spec.member]?.id }),
    };
    const template: Transaction = {
      id: idAt(random, spec.firstDay),
      date: dayText(spec.firstDay),
      ...base,
      recurring: spec.recurring,
    };
    dated.push({ day: spec.firstDay, transaction: template });
    for (const day of laterCycles(spec.firstDay, spec.recurring)) {
      posted.push({
        day,
        transaction: { id: idAt(random, day), date: dayText(day), ...base, recurringFromId: template.id },
      });
    }
  }
  // A small scale keeps the earliest posted copies; the templates always stay.
  posted.sort((a, b) => a.day - b.day);
  dated.push(...posted.slice(0, Math.max(0, total - dated.length)));

  const shares = CATEGORY_SPECS.map((spec) => spec.share);
  while (dated.length < total) {
    const day = Math.floor(random() * DAY_COUNT);
    if (random() < 0.05) {
      const memberId = members[intBetween(random, 0, 1)]?.id;
      const amount = cents(20 + random() ** 2 * 600);
      dated.push({
        day,
        transaction: {
          id: idAt(random, day),
          date: dayText(day),
          type: "income",
          amount,
          memberId,
          note: pick(random, INCOME_NOTES),
        },
      });
      continue;
    }
    let roll = random();
    let index = 0;
    while (index < shares.length - 1 && roll >= (shares[index] ?? 0)) roll -= shares[index++] ?? 0;
    const spec = CATEGORY_SPECS[index] ?? CATEGORY_SPECS[0];
    const transaction: Transaction = {
      id: idAt(random, day),
      date: dayText(day),
      type: "expense",
      // Most purchases are small, a few are large: squaring skews the spread towards the low end.
      amount: cents(spec.low + random() ** 2 * (spec.high - spec.low)),
      categoryId: categories[index]?.id,
      note: random() < 0.15 ? "" : pick(random, spec.notes),
    };
    // Most one-off spending is entered without saying who paid.
    if (random() < 0.4) transaction.memberId = members[intBetween(random, 0, 1)]?.id;
    dated.push({ day, transaction });
  }
  return dated.sort((a, b) => a.day - b.day).map((entry) => entry.transaction);
}

const REMINDER_TITLES = [
  "Dentist",
  "Pay for the school trip",
  "Call the plumber",
  "Renew passport",
  "Book the car in for its service",
  "Return library books",
  "Parents' evening",
  "Swimming kit in the bag",
  "Call Grandma",
  "Order birthday cake 🎂",
  "Vaccination appointment",
  "Sign the permission slip",
  "Bins out",
  "Water the plants",
  "Pick up the dry cleaning",
  "Gym bag",
];

const REPEATS: readonly ReminderRepeat[] = [
  "none",
  "none",
  "none",
  "none",
  "none",
  "none",
  "none",
  "weekly",
  "monthly",
  "daily",
];

function makeReminders(random: Random, count: number, members: Member[]): Reminder[] {
  const reminders: Array<{ at: string; reminder: Reminder }> = [];
  for (let index = 0; index < count; index++) {
    const day = Math.floor(random() * DAY_COUNT);
    const member = pick(random, members);
    const at = instant(day, intBetween(random, 7 * 4, 21 * 4) * 15);
    const title = pick(random, REMINDER_TITLES);
    reminders.push({
      at,
      reminder: {
        id: idAt(random, Math.max(0, day - intBetween(random, 0, 20))),
        memberId: member.id,
        title: random() < 0.3 ? `${title} (${member.name})` : title,
        datetime: at,
        repeat: pick(random, REPEATS),
        // The last month is still ahead; almost everything before it was ticked off.
        done: day < DAY_COUNT - 30 && random() < 0.92,
      },
    });
  }
  return reminders.sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : 0)).map((entry) => entry.reminder);
}

const CHORE_TITLES = [
  "Make the bed",
  "Feed the cat",
  "Empty the dishwasher",
  "Lay the table",
  "Clear the table",
  "Tidy the bedroom",
  "Walk the dog",
  "Water the plants",
  "Take out the recycling",
  "Wipe the kitchen counters",
  "Hoover the living room",
  "Clean the bathroom sink",
  "Change the bed sheets",
  "Mow the lawn",
  "Wash the car",
  "Fold the laundry",
  "Hang out the washing",
  "Sort the post",
  "Clean the hamster cage",
  "Dust the shelves",
  "Mop the kitchen floor",
  "Take the bins out",
  "Bring the bins in",
  "Clean the windows",
  "Weed the garden",
  "Tidy the shoe rack",
  "Pack the school bags",
  "Practise the piano",
  "Clear out the garage",
  "Sort the toy boxes",
];

function makeChores(random: Random, members: Member[]): Chore[] {
  const doers = members.slice(0, 5);
  const weekDays: readonly DayId[] = ["mon", "tue", "wed", "thu", "fri", "sat", "sun"];
  return CHORE_TITLES.map((title, index): Chore => {
    const base = {
      id: idAt(random, 0),
      title,
      assigneeId: pick(random, doers).id,
      points: intBetween(random, 1, 10),
      notes: random() < 0.2 ? "Ask if you need help" : "",
    };
    if (index < 10) return { ...base, recurrence: "daily", days: [] };
    if (index < 28) {
      const days = new Set<DayId>();
      const wanted = intBetween(random, 1, 3);
      while (days.size < wanted) days.add(pick(random, weekDays));
      return { ...base, recurrence: "weekly", days: [...days] };
    }
    return { ...base, recurrence: "once", days: [], dueDate: dayText(DAY_COUNT - 1 - intBetween(random, 0, 300)) };
  });
}

/** Days a chore was due, each at most once per chore. */
function dueSlots(chores: Chore[]): Array<{ chore: Chore; day: number }> {
  const slots: Array<{ chore: Chore; day: number }> = [];
  for (let day = 0; day < DAY_COUNT; day++) {
    const dayId = dayIdOfIndex(day);
    const text = dayText(day);
    for (const chore of chores) {
      const due =
        chore.recurrence === "daily" ||
        (chore.recurrence === "weekly" && chore.days.includes(dayId)) ||
        (chore.recurrence === "once" && chore.dueDate === text);
      if (due) slots.push({ chore, day });
    }
  }
  return slots;
}

function makeChoreLog(random: Random, count: number, chores: Chore[], members: Member[]): ChoreLogEntry[] {
  const slots = dueSlots(chores);
  if (count > slots.length) throw new Error(`only ${slots.length} chore days to log, asked for ${count}`);
  // A partial shuffle picks distinct slots, which keeps one entry per chore and day.
  for (let index = 0; index < count; index++) {
    const other = index + Math.floor(random() * (slots.length - index));
    const chosen = slots[other];
    const current = slots[index];
    if (chosen && current) {
      slots[index] = chosen;
      slots[other] = current;
    }
  }
  return slots
    .slice(0, count)
    .sort((a, b) => a.day - b.day)
    .map(({ chore, day }) => ({
      id: idAt(random, day),
      choreId: chore.id,
      // Now and then someone else does the chore.
      memberId: random() < 0.9 ? chore.assigneeId : pick(random, members.slice(0, 5)).id,
      date: dayText(day),
      points: chore.points,
    }));
}

interface FeedSpec {
  name: string;
  url: string;
  domain: string;
  allDayShare: number;
  titles: readonly string[];
  locations: readonly string[];
}

const FEED_SPECS: readonly FeedSpec[] = [
  {
    name: "Riverside Primary",
    url: "https://calendar.riverside-primary.example.org/ical/public.ics",
    domain: "riverside-primary.example.org",
    allDayShare: 0.6,
    titles: [
      "INSET day",
      "Term starts",
      "Half term",
      "Sports day",
      "Year 3 trip",
      "Parents' evening",
      "Harvest festival",
      "Nativity rehearsal",
    ],
    locations: ["Main hall", "Playing field", "Year 3 classroom"],
  },
  {
    name: "Kestrel Swim Club",
    url: "https://kestrelswim.example.com/members/calendar.ics?token=9f2c41d7e8",
    domain: "kestrelswim.example.com",
    allDayShare: 0.05,
    titles: ["Squad training", "Gala", "Stroke clinic", "Club night", "Time trials"],
    locations: ["Leisure centre, pool 2", "Regional aquatics centre", "Leisure centre, learner pool"],
  },
  {
    name: "Public holidays",
    url: "https://holidays.example.net/feeds/gb-eng.ics",
    domain: "holidays.example.net",
    allDayShare: 1,
    titles: ["Bank holiday", "New Year's Day", "Good Friday", "Easter Monday", "Christmas Day", "Boxing Day"],
    locations: [],
  },
  {
    name: "Jonas — work",
    url: "https://outlook.example.com/owa/calendar/4c1d/reachcalendar.ics",
    domain: "outlook.example.com",
    allDayShare: 0.1,
    titles: ["Team stand-up", "1:1 with Priya", "Quarterly review", "Customer call", "Planning", "Offsite"],
    locations: ["Room 4.12", "Video call", "Head office, Leeds"],
  },
  {
    name: "Family birthdays",
    url: "https://calendar.example.com/family/birthdays.ics",
    domain: "calendar.example.com",
    allDayShare: 1,
    titles: [
      "Aunt Clara's birthday",
      "Cousin Matteo's birthday",
      "Ada's friend Noor's party 🎈",
      "Uncle Piet's birthday",
    ],
    locations: [],
  },
];

function makeFeed(random: Random, spec: FeedSpec, count: number): CalendarFeed {
  const id = idAt(random, 0);
  const starts: Array<{ day: number; minute: number }> = [];
  for (let index = 0; index < count; index++) {
    starts.push({ day: Math.floor(random() * DAY_COUNT), minute: intBetween(random, 7 * 4, 20 * 4) * 15 });
  }
  starts.sort((a, b) => a.day - b.day || a.minute - b.minute);
  const events = starts.map(({ day, minute }): FeedEvent => {
    const uid = `${newId(FIRST_DAY_MS + day * DAY_MS, random)}-${intBetween(random, 1000, 9999)}@${spec.domain}`;
    const title = pick(random, spec.titles);
    const location = spec.locations.length > 0 && random() < 0.7 ? { location: pick(random, spec.locations) } : {};
    if (random() < spec.allDayShare) {
      return { id: uid, feedId: id, title, start: dayText(day), end: dayText(day + 1), allDay: true, ...location };
    }
    const end = instant(day, minute + intBetween(random, 2, 8) * 15);
    return { id: uid, feedId: id, title, start: instant(day, minute), end, allDay: false, ...location };
  });
  return {
    id,
    url: spec.url,
    name: spec.name,
    color: pick(random, CHART_COLORS),
    lastFetched: instant(DAY_COUNT - 1, 6 * 60),
    events,
  };
}

function makeActivities(random: Random, members: Member[]): Activity[] {
  const specs: ReadonlyArray<[number, string, DayId, string, string]> = [
    [2, "Swimming squad", "mon", "17:30", "Leisure centre"],
    [2, "Piano lesson", "wed", "16:00", "Mrs Okafor's house"],
    [2, "Drama club", "fri", "15:30", "School hall"],
    [3, "Football training", "tue", "17:00", "Riverside playing fields"],
    [3, "Football match", "sat", "10:00", "Away or home, check the group chat"],
    [3, "Coding club", "thu", "15:30", "School library"],
    [4, "Swimming lessons", "sat", "09:00", "Leisure centre, learner pool"],
    [4, "Ballet", "wed", "16:30", "Dance studio on Mill Lane"],
    [4, "Brownies", "mon", "18:00", "Scout hut"],
    [0, "Running club", "sun", "08:00", "Park gates"],
    [0, "Choir", "thu", "19:30", "St Mary's church"],
    [1, "Five-a-side", "wed", "20:00", "Sports centre"],
    [1, "Allotment", "sun", "10:00", "Allotments, plot 14"],
    [5, "Bridge club", "tue", "14:00", "Community centre"],
    [5, "Aqua aerobics", "fri", "10:30", "Leisure centre"],
  ];
  return specs.map(([member, title, day, time, location]) => ({
    id: idAt(random, intBetween(random, 0, DAY_COUNT - 1)),
    title,
    memberId: members[member]?.id ?? "",
    day,
    time,
    location,
    notes: random() < 0.4 ? "Bring water bottle and a snack" : "",
  }));
}

function makeGoals(random: Random, members: Member[]): Goal[] {
  const specs: ReadonlyArray<[number, string, string, string[]]> = [
    [0, "financial", "Save for a summer holiday", ["Open a savings pot", "Reach 1,000", "Reach 2,500", "Book flights"]],
    [1, "financial", "Pay off the car loan", ["Extra payment in January", "Halfway", "Last payment"]],
    [0, "career", "Finish the project management course", ["Module 1", "Module 2", "Module 3", "Exam"]],
    [1, "health", "Run a half marathon", ["5 km without stopping", "10 km race", "16 km long run", "Race day"]],
    [2, "education", "Grade 5 piano", ["Scales", "Three pieces", "Aural tests", "Mock exam", "Exam"]],
    [3, "personal", "Learn to cook five dinners", ["Pasta bake", "Fajitas", "Curry", "Risotto", "Roast"]],
    [4, "education", "Read 20 books this year", ["5 books", "10 books", "15 books", "20 books"]],
    [4, "health", "Swim 25 metres", ["Float on back", "Width", "Half length", "Full length"]],
    [2, "personal", "Bronze Duke of Edinburgh award", ["Volunteering", "Skill", "Physical", "Expedition"]],
    [5, "health", "Walk every morning", ["One week", "One month", "Three months"]],
    [0, "personal", "Declutter the loft", ["Sort boxes", "Charity shop run", "Sell the old pram"]],
    [1, "career", "Get the team lead role", ["Talk to manager", "Lead a project", "Interview"]],
  ];
  return specs.map(([member, category, title, milestones]) => {
    const done = intBetween(random, 0, milestones.length);
    return {
      id: idAt(random, intBetween(random, 0, DAY_COUNT - 1)),
      memberId: members[member]?.id ?? "",
      category,
      title,
      description: random() < 0.5 ? "" : `${title}, one step at a time.`,
      targetDate: dayText(DAY_COUNT - 1 + intBetween(random, 30, 400)),
      progress: Math.round((done / milestones.length) * 100),
      milestones: milestones.map((milestone, index) => ({ id: idAt(random, 0), title: milestone, done: index < done })),
    };
  });
}

function makeEducation(random: Random, members: Member[]): Education {
  const kids = members.filter((member) => member.role === "kid");
  const subjectNames = ["Maths", "English", "Science", "History", "French", "Art"];
  const subjects = kids.flatMap((kid, kidIndex) =>
    subjectNames.slice(0, 4 + (kidIndex % 2)).map((name, index) => ({
      id: idAt(random, 0),
      kidId: kid.id,
      name,
      color: CHART_COLORS[index % CHART_COLORS.length] ?? "#6366f1",
    })),
  );
  const homework = Array.from({ length: 400 }, () => {
    const subject = pick(random, subjects);
    const day = intBetween(random, 0, DAY_COUNT - 1);
    return {
      id: idAt(random, day),
      kidId: subject.kidId,
      subjectId: subject.id,
      title: `${subject.name}: ${pick(random, ["worksheet", "reading log", "project", "spelling test", "revision", "essay plan"])}`,
      dueDate: dayText(day + intBetween(random, 1, 10)),
      done: day < DAY_COUNT - 14 || random() < 0.3,
    };
  });
  const grades = Array.from({ length: 300 }, () => {
    const subject = pick(random, subjects);
    const day = intBetween(random, 0, DAY_COUNT - 1);
    const max = pick(random, [10, 20, 50, 100]);
    return {
      id: idAt(random, day),
      kidId: subject.kidId,
      subjectId: subject.id,
      score: Math.round(max * (0.45 + random() * 0.55)),
      max,
      label: pick(random, ["Spelling test", "End of unit test", "Mock exam", "Homework mark", "Quiz"]),
      date: dayText(day),
    };
  });
  const reading = Array.from({ length: 45 }, (_, index) => {
    const status = pick(random, ["done", "done", "done", "reading", "to-read"] as const);
    return {
      id: idAt(random, intBetween(random, 0, DAY_COUNT - 1)),
      kidId: pick(random, kids).id,
      title: `Book ${index + 1}: ${pick(random, ["The Secret Garden", "Matilda", "Wonder", "Holes", "Skellig", "The Hobbit", "Charlotte's Web"])}`,
      author: pick(random, [
        "F. H. Burnett",
        "R. Dahl",
        "R. J. Palacio",
        "L. Sachar",
        "D. Almond",
        "J. R. R. Tolkien",
        "E. B. White",
      ]),
      status,
      progress: status === "done" ? 100 : status === "reading" ? intBetween(random, 5, 95) : 0,
    };
  });
  return { subjects, homework, grades, reading };
}

const SHOPPING: ReadonlyArray<[ShoppingCategory, readonly string[]]> = [
  ["groceries", ["Milk", "Bread", "Eggs", "Bananas", "Pasta", "Cheddar", "Tomatoes", "Porridge oats", "Crème fraîche"]],
  ["household", ["Washing-up liquid", "Bin bags", "Light bulbs", "Kitchen roll", "Batteries (AA)"]],
  ["kids", ["Glue sticks", "PE socks", "Birthday card 🎉", "Colouring pencils"]],
  ["health", ["Plasters", "Sun cream", "Toothpaste", "Children's paracetamol"]],
  ["pets", ["Cat food", "Cat litter", "Hamster bedding"]],
  ["other", ["Stamps", "Wrapping paper", "Phone charger"]],
];

function makeShopping(random: Random, members: Member[]): ShoppingItem[] {
  return Array.from({ length: 150 }, (_, index) => {
    const [category, names] = pick(random, SHOPPING);
    const day = Math.floor(((DAY_COUNT - 1) * index) / 150);
    const item: ShoppingItem = {
      id: idAt(random, day),
      name: pick(random, names),
      category,
      purchased: index < 130,
      addedAt: instant(day, intBetween(random, 6 * 60, 22 * 60)),
    };
    if (random() < 0.8) item.addedById = pick(random, members.slice(0, 5)).id;
    return item;
  });
}

/**
 * The family document at the given scale (1: the full size in FULL_COUNTS). Scaling changes
 * only the bulky lists; members, categories, chores and the rest stay the same.
 */
export function largeDocument(options: { seed?: number; scale?: number } = {}): FamilyState {
  const seed = options.seed ?? 20_260_630;
  const counts = countsAtScale(options.scale ?? 1);
  const fixed = stream(seed, "fixed");
  const members = makeMembers(fixed);
  const categories = makeCategories(fixed);
  const chores = makeChores(fixed, members);
  return {
    members,
    activities: makeActivities(fixed, members),
    finances: {
      monthlyIncome: 8350,
      categories,
      transactions: makeTransactions(stream(seed, "transactions"), counts.transactions, members, categories),
    },
    goals: makeGoals(fixed, members),
    education: makeEducation(fixed, members),
    reminders: makeReminders(stream(seed, "reminders"), counts.reminders, members),
    chores,
    choreLog: makeChoreLog(stream(seed, "choreLog"), counts.choreLog, chores, members),
    shopping: makeShopping(fixed, members),
    feeds: FEED_SPECS.map((spec) => makeFeed(stream(seed, `feed ${spec.name}`), spec, counts.eventsPerFeed)),
    sharing: { active: false },
    settings: { remindersAsked: true, notificationsAllowed: true },
  };
}

/**
 * A document of at least `chars` characters of JSON, for sizes past what one family history
 * holds: the full document with the histories of further seeds appended (their transactions,
 * reminders and feeds).
 */
export function documentOfAtLeast(chars: number): FamilyState {
  let doc = largeDocument();
  for (let seed = 1; JSON.stringify(doc).length < chars; seed++) {
    const more = largeDocument({ seed });
    doc = {
      ...doc,
      finances: { ...doc.finances, transactions: [...doc.finances.transactions, ...more.finances.transactions] },
      reminders: [...doc.reminders, ...more.reminders],
      feeds: [...doc.feeds, ...more.feeds],
    };
  }
  return doc;
}
