import { render } from "preact";
import "./ui/styles.css";

const root = document.getElementById("root");
if (!root) throw new Error("Kinloom: #root element not found in index.html");
render(<p>Kinloom</p>, root);
