import { fetched } from "../kit/onDemand";
import type { Feature } from "../kit/screen";
import { postRecurringTransactions } from "./recurring";
// Recurring transactions that came due while Kinloom was closed are posted when it starts.
export const financesFeature: Feature = {
  id: "finances",
  label: "Finances",
  icon: "wallet",
  screen: fetched(() => import("./FinancesScreen").then((m) => m.FinancesScreen)),
  catchUp: postRecurringTransactions,
};
